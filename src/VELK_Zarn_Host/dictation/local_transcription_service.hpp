#pragma once

#include "VELK_Zarn_Host/core/transcription_engine.hpp"
#include "VELK_Zarn_Host/dictation/dictation_recorder.hpp"
#include "VELK_Zarn_Host/dictation/local_whisper_provider.hpp"
#include "VELK_Zarn_Host/dictation/system_speech_provider.hpp"
#include "VELK_Zarn_Host/dictation/whisper_model_downloader.hpp"
#include "base/background.hpp"
#include "base/lanes.hpp"

namespace velk {

/// Records or receives speech, has the chosen provider transcribe it, and publishes how far that has come.
class LocalTranscriptionService final : public TranscriptionEngine {
public:
    LocalTranscriptionService(HostContext context, Microphone& microphone, SpeechRecognizer& recognizer,
                              HTTPClient& http);

    const TranscriptionStateSnapshot& state() const override { return state_; }
    const Signal<TranscriptionStateSnapshot>& onStateChange() const override { return onStateChange_; }
    bool hasPendingTranscript() const override { return state_.phase == TranscriptionPhase::ready; }

    Task<> startRecording() override;
    Task<std::string> stopRecording() override;
    void beginControllerDictation() override;
    Task<std::string> transcribeControllerAudio(Bytes audio, std::string fileExtension) override;
    void reset(bool isCancellation) override;

    void refreshInputDevices() override { republish(); }
    void refreshReadiness() override;

    std::string selectInput(const std::string& deviceID) override;
    std::string selectProvider(TranscriptionProviderID provider) override;
    std::string selectModel(const std::string& modelID) override;
    std::string downloadModel(const std::string& modelID) override;
    std::string removeModel(const std::string& modelID) override;

private:
    TranscriptionProvider& provider();
    bool isDictating() const;
    void requireReadyProvider();

    /// Runs a step of the dictation where `reset` can cancel it.
    template <typename T>
    Task<T> interruptibly(Task<T> step);
    Task<> openMicrophone();
    Task<std::string> transcribe(std::function<SpeechAudio(std::stop_token)> audio);

    void publish(TranscriptionPhase phase, std::string detail, std::optional<std::string> pendingText = {});
    void republish() { publish(state_.phase, state_.detail, state_.pendingText); }

    HostContext context_;
    DictationRecorder recorder_;
    LocalWhisperProvider whisper_;
    SystemSpeechProvider systemSpeech_;
    WhisperModelDownloader downloader_;
    TranscriptionProviderID providerID_;
    bool listensOnController_ = false;
    TranscriptionStateSnapshot state_;
    Signal<TranscriptionStateSnapshot> onStateChange_;
    Subscription microphoneChanges_;
    Subscription downloadProgress_;
    NewestWinsLane step_;
    /// A cancelled conversion runs on until it next looks at its stop; the next one waits for it, so that
    /// uploads sent one after another never decode side by side.
    SerialWorker conversions_;
};

} // namespace velk
