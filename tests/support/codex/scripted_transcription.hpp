#pragma once

#include "VELK_Zarn_Host/core/transcription_engine.hpp"
#include "domain/dictation/transcription.hpp"

namespace velk::test {

/// Takes a second to hear " hello ".
struct ScriptedTranscription final : TranscriptionEngine {
    TranscriptionStateSnapshot current{.phase = TranscriptionPhase::idle};
    Signal<TranscriptionStateSnapshot> changes;

    void enter(TranscriptionPhase phase, std::optional<std::string> text = {}) {
        current = {.phase = phase, .pendingText = std::move(text)};
        changes.emit(current);
    }

    const TranscriptionStateSnapshot& state() const override { return current; }
    const Signal<TranscriptionStateSnapshot>& onStateChange() const override { return changes; }
    bool hasPendingTranscript() const override { return current.pendingText.has_value(); }
    Task<> startRecording() override { co_return beginControllerDictation(); }
    Task<std::string> stopRecording() override {
        enter(TranscriptionPhase::processing);
        co_await sleepFor(1s);
        enter(TranscriptionPhase::ready, " hello ");
        co_return " hello ";
    }
    void beginControllerDictation() override { enter(TranscriptionPhase::recording); }
    Task<std::string> transcribeControllerAudio(Bytes, std::string) override { return stopRecording(); }
    void reset(bool) override { enter(TranscriptionPhase::idle); }
    void refreshInputDevices() override {}
    void refreshReadiness() override {}
    std::string selectInput(const std::string& deviceID) override { return deviceID; }
    std::string selectProvider(TranscriptionProviderID) override { return {}; }
    std::string selectModel(const std::string& modelID) override { return modelID; }
    std::string downloadModel(const std::string& modelID) override { return modelID; }
    std::string removeModel(const std::string& modelID) override { return modelID; }
};

} // namespace velk::test
