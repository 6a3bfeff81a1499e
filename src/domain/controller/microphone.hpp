#pragma once

#include "base/describe.hpp"

namespace velk {

VELK_ENUM(MicrophonePhase, idle, recordingMomentary, recordingLatched, processing, ready);

enum class VoiceLightingColorRole { seaGreen, white };

/// The ring of light around the microphone. Without a colour it is off.
struct VoiceLightingPresentation {
    std::optional<VoiceLightingColorRole> colorRole;
    bool isMoving = false;
    bool isSolid = false;
    double revolutionsPerSecond = 0;
    bool operator==(const VoiceLightingPresentation&) const = default;
};

std::string_view accessibilityLabel(MicrophonePhase phase);
bool isRecording(MicrophonePhase phase);
VoiceLightingPresentation lightingPresentation(MicrophonePhase phase);

} // namespace velk
