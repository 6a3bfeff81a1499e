#pragma once

#include "domain/agent/task_preview.hpp"
#include "domain/client/state.hpp"

namespace velk {

VELK_ENUM(ClientInteractionType, activate, press, release, doubleTap, dial, select, joystickMove,
          joystickRelease);

/// One use of a control.
struct ClientInteraction {
    ClientInteractionType type{};
    std::optional<std::int64_t> delta;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::string> optionID;

    static ClientInteraction activate() { return {ClientInteractionType::activate}; }
    /// Whether it holds exactly the fields that its type needs, each within its range.
    bool isValid() const;

    VELK_RECORD(ClientInteraction, type, delta, x, y, optionID);
};

struct ClientAction {
    ClientID clientID;
    std::string behaviorID;
    std::optional<std::string> targetID;
    std::optional<std::uint64_t> expectedMappingRevision;
    ClientInteraction interaction;
    std::optional<ClientValue> value;

    /// Decoding does not check this; the receiver does.
    bool isValid() const;

    VELK_RECORD(ClientAction, clientID, behaviorID, targetID, expectedMappingRevision, interaction, value);
};

/// Streamed input, which is never answered.
struct ClientRealtimeAction {
    ClientID clientID;
    std::string behaviorID;
    std::optional<std::string> targetID;
    std::optional<std::uint64_t> expectedMappingRevision;
    ClientInteraction interaction;
    VELK_RECORD(ClientRealtimeAction, clientID, behaviorID, targetID, expectedMappingRevision, interaction);
};

VELK_ENUM(ClientActionFailure, unknownClient, unsupportedAction, unavailable, permissionDenied,
          authenticationRequired, incompatibleVersion, invalidRequest, targetNotFound,
          messagePreviewUnavailable, timeout, verificationFailed, controllerBusy, internalFailure);

constexpr std::string_view errorDescription(ClientActionFailure failure) {
    return rawValue(failure);
}
using ClientActionError = CodedError<ClientActionFailure>;

struct ClientActionResult {
    UUID requestID;
    ClientID clientID;
    bool success = false;
    std::optional<std::string> detail;
    std::optional<ClientActionFailure> failure;
    std::optional<ClientStateSnapshot> resultingState;
    std::optional<AgentTaskPreview> taskPreview;
    VELK_RECORD(ClientActionResult, requestID, clientID, success, detail, failure, resultingState,
                taskPreview);
};

struct ClientAssetRequest {
    ClientID clientID;
    std::string token;
    VELK_RECORD(ClientAssetRequest, clientID, token);
};

struct ClientAsset {
    ClientID clientID;
    std::string token;
    std::string mediaType;
    Bytes data;
    VELK_RECORD(ClientAsset, clientID, token, mediaType, data);
};

} // namespace velk
