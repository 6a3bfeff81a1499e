#pragma once

#include "domain/dictation/transcription.hpp"
#include "platform/microphone.hpp"
#include "platform/user_defaults.hpp"

namespace velk {

/// The choice of microphone, and the recording from it. Throws `LocalTranscriptionError`.
class DictationRecorder {
public:
    static constexpr const char* controllerInputName = "VELK Zarn";

    DictationRecorder(Microphone& microphone, UserDefaults& defaults)
        : microphone_(microphone), defaults_(defaults) {}

    /// A chosen microphone that has been unplugged stays listed, as unavailable.
    std::vector<TranscriptionInputDeviceDescriptor> inputDevices() const;
    std::string selectedInputID() const;
    /// Returns the input's name.
    std::string selectInput(const std::string& id);
    /// The name of the microphone that a recording would use.
    std::optional<std::string> inputName() const;

    Task<> start();
    bool isRecording() const { return recording_ != nullptr; }
    SpeechAudio finish();
    void cancel() { recording_.reset(); }

private:
    std::optional<AudioInput> inputToRecord() const;

    Microphone& microphone_;
    UserDefaults& defaults_;
    std::unique_ptr<MicrophoneRecording> recording_;
};

} // namespace velk
