#pragma once

#include "base/bytes.hpp"
#include "base/error.hpp"
#include "base/uuid.hpp"
#include "domain/client/client_id.hpp"
#include "domain/dictation/transcription.hpp"

#include <variant>

namespace velk {

namespace dictation_action {
struct Start {
    ClientID for_;
    VELK_CASE(Start, for_);
};
struct Stop {
    VELK_CASE(Stop);
};
struct Cancel {
    VELK_CASE(Cancel);
};
struct StartFromController {
    ClientID for_;
    VELK_CASE(StartFromController, for_);
};
struct FinishFromController {
    Bytes audioData;
    std::string fileExtension;
    VELK_CASE(FinishFromController, audioData, fileExtension);
};
struct SendPending {
    VELK_CASE(SendPending);
};
struct SelectInput {
    std::string deviceID;
    VELK_CASE(SelectInput, deviceID);
};
struct SelectEngine {
    TranscriptionProviderID providerID{};
    VELK_CASE(SelectEngine, providerID);
};
struct SelectModel {
    std::string modelID;
    VELK_CASE(SelectModel, modelID);
};
struct DownloadModel {
    std::string modelID;
    VELK_CASE(DownloadModel, modelID);
};
struct RemoveModel {
    std::string modelID;
    VELK_CASE(RemoveModel, modelID);
};
} // namespace dictation_action

using DictationAction =
    std::variant<dictation_action::Start, dictation_action::Stop, dictation_action::Cancel,
                 dictation_action::StartFromController, dictation_action::FinishFromController,
                 dictation_action::SendPending, dictation_action::SelectInput, dictation_action::SelectEngine,
                 dictation_action::SelectModel, dictation_action::DownloadModel,
                 dictation_action::RemoveModel>;

VELK_ENUM(DictationActionFailure, unavailable, microphoneDenied, noPendingTranscript, composerUnavailable,
          targetChanged, clientUnsupported, accessibilityDenied, authenticationRequired,
          focusedFieldUnavailable, secureField, insertionUnverified, submissionUnverified, controllerBusy,
          internalFailure);

constexpr std::string_view errorDescription(DictationActionFailure failure) {
    return rawValue(failure);
}
using DictationActionError = CodedError<DictationActionFailure>;

struct DictationActionResult {
    UUID requestID;
    bool success = false;
    std::optional<std::string> detail;
    std::optional<DictationActionFailure> failure;
    std::optional<bool> pendingTranscriptAvailable;
    VELK_RECORD(DictationActionResult, requestID, success, detail, failure, pendingTranscriptAvailable);
};

} // namespace velk
