#include "domain/dictation/transcription.hpp"

namespace velk {

TranscriptionStateSnapshot TranscriptionStateSnapshot::localWhisperDefault() {
    return {
        .provider = TranscriptionProviderID::localWhisper,
        .model = {"large-v3-turbo-q5_0", "Whisper Large v3 Turbo Q5", "ggml-large-v3-turbo-q5_0.bin",
                  574'041'195},
        .phase = TranscriptionPhase::idle,
        .detail = "Local Whisper ready",
        .selectedInputDeviceID = TranscriptionInputDeviceID::systemDefault,
    };
}

} // namespace velk
