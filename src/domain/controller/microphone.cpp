#include "domain/controller/microphone.hpp"

#include "domain/case_value.hpp"

namespace velk {

std::string_view accessibilityLabel(MicrophonePhase phase) {
    return caseValue(phase, std::array{"Ready", "Recording while held", "Hands-free recording",
                                       "Processing speech", "Prompt ready"});
}

bool isRecording(MicrophonePhase phase) {
    return phase == MicrophonePhase::recordingMomentary || phase == MicrophonePhase::recordingLatched;
}

VoiceLightingPresentation lightingPresentation(MicrophonePhase phase) {
    using enum VoiceLightingColorRole;
    constexpr VoiceLightingPresentation off;
    constexpr VoiceLightingPresentation recording{
        .colorRole = seaGreen, .isMoving = true, .revolutionsPerSecond = 0.17};
    constexpr VoiceLightingPresentation processing{
        .colorRole = white, .isMoving = true, .revolutionsPerSecond = 0.26};
    constexpr VoiceLightingPresentation ready{.colorRole = white, .isSolid = true};
    return caseValue(phase, std::array{off, recording, recording, processing, ready});
}

} // namespace velk
