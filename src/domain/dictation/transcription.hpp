#pragma once

#include "base/describe.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

VELK_ENUM(TranscriptionProviderID, localWhisper, appleSpeech);
VELK_ENUM(TranscriptionPhase, unavailable, modelMissing, idle, recording, processing, ready, failed);

/// Reserved identifiers that stand beside those of real microphones.
namespace TranscriptionInputDeviceID {
inline constexpr char systemDefault[] = "system-default";
inline constexpr char thisIPhone[] = "this-iphone";
} // namespace TranscriptionInputDeviceID

struct TranscriptionProviderDescriptor {
    TranscriptionProviderID id{};
    std::string displayName;
    std::string detail;
    bool isAvailable = false;
    VELK_RECORD(TranscriptionProviderDescriptor, id, displayName, detail, isAvailable);
};

struct TranscriptionModelDescriptor {
    std::string id;
    std::string displayName;
    std::string fileName;
    std::uint64_t sizeBytes = 0;
    bool isInstalled = false;
    std::string detail;
    VELK_RECORD(TranscriptionModelDescriptor, id, displayName, fileName, sizeBytes, isInstalled, detail);
};

struct TranscriptionModelDownload {
    std::string modelID;
    double fractionCompleted = 0;
    std::optional<std::string> failure;
    VELK_RECORD(TranscriptionModelDownload, modelID, fractionCompleted, failure);
};

struct TranscriptionInputDeviceDescriptor {
    std::string id;
    std::string displayName;
    bool isAvailable = false;
    bool isSystemDefault = false;
    VELK_RECORD(TranscriptionInputDeviceDescriptor, id, displayName, isAvailable, isSystemDefault);
};

struct TranscriptionStateSnapshot {
    TranscriptionProviderID provider{};
    TranscriptionModelDescriptor model;
    TranscriptionPhase phase{};
    std::optional<std::string> pendingText;
    std::string detail;
    std::vector<TranscriptionInputDeviceDescriptor> inputDevices;
    std::string selectedInputDeviceID;
    std::optional<std::string> activeInputDeviceName;
    std::vector<TranscriptionProviderDescriptor> providers;
    std::vector<TranscriptionModelDescriptor> modelCatalog;
    std::optional<TranscriptionModelDownload> modelDownload;

    /// What every transcription state starts from.
    static TranscriptionStateSnapshot localWhisperDefault();

    VELK_RECORD(TranscriptionStateSnapshot, provider, model, phase, pendingText, detail, inputDevices,
                selectedInputDeviceID, activeInputDeviceName, providers, modelCatalog, modelDownload);
};

} // namespace velk
