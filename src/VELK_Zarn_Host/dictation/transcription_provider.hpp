#pragma once

#include "domain/dictation/transcription.hpp"
#include "platform/speech_recognizer.hpp"

namespace velk {

/// A dictation engine. Recording is the same for all of them, so it lives in `DictationRecorder`.
class TranscriptionProvider : Pinned {
public:
    struct Readiness {
        /// `idle`, `modelMissing` or `unavailable`.
        TranscriptionPhase phase;
        std::string detail;
    };

    virtual ~TranscriptionProvider() = default;

    virtual TranscriptionProviderDescriptor descriptor() const = 0;
    virtual Readiness readiness() const = 0;
    /// Throws `LocalTranscriptionError`.
    virtual Task<std::string> transcribe(SpeechAudio audio) = 0;
};

} // namespace velk
