#pragma once

#include "VELK_Zarn_Host/dictation/transcription_provider.hpp"

namespace velk {

class SystemSpeechProvider final : public TranscriptionProvider {
public:
    explicit SystemSpeechProvider(SpeechRecognizer& recognizer) : recognizer_(recognizer) {}

    TranscriptionProviderDescriptor descriptor() const override {
        return {TranscriptionProviderID::appleSpeech, "Apple", "Built into macOS. No download.",
                recognizer_.isAvailable()};
    }

    Readiness readiness() const override {
        if (recognizer_.isAvailable())
            return {TranscriptionPhase::idle, "Apple dictation ready"};
        return {TranscriptionPhase::unavailable, "macOS speech recognition is unavailable for this language"};
    }

    Task<std::string> transcribe(SpeechAudio audio) override {
        return recognizer_.recognize(std::move(audio));
    }

private:
    SpeechRecognizer& recognizer_;
};

} // namespace velk
