#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/dictation/transcription_provider.hpp"
#include "VELK_Zarn_Host/dictation/whisper_models.hpp"

namespace velk {

/// Transcribes with whisper.cpp's command-line tool.
class LocalWhisperProvider final : public TranscriptionProvider {
public:
    /// Removes the recordings that a host which was killed left behind.
    explicit LocalWhisperProvider(HostContext context);

    TranscriptionProviderDescriptor descriptor() const override;
    Readiness readiness() const override;
    Task<std::string> transcribe(SpeechAudio audio) override;

    const WhisperModel& selectedModelEntry() const;
    void selectModel(const WhisperModel& model);
    /// Installed only when downloaded, though dictation uses the model wherever it is found.
    TranscriptionModelDescriptor describe(const WhisperModel& model) const;

private:
    std::optional<Path> executable() const;
    std::optional<Path> fileOf(const WhisperModel& model) const;

    HostContext context_;
};

} // namespace velk
