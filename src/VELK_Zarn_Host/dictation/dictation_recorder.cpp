#include "VELK_Zarn_Host/dictation/dictation_recorder.hpp"

#include "VELK_Zarn_Host/core/transcription_engine.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using enum LocalTranscriptionFailure;

constexpr std::string_view inputIDKey = "transcription.inputDeviceID";
constexpr std::string_view inputNameKey = "transcription.inputDeviceName";

} // namespace

std::vector<TranscriptionInputDeviceDescriptor> DictationRecorder::inputDevices() const {
    const std::vector<AudioInput> inputs = microphone_.inputs();
    std::vector<TranscriptionInputDeviceDescriptor> devices{
        {.id = std::string(TranscriptionInputDeviceID::systemDefault),
         .displayName = "System default",
         .isAvailable = findBy(inputs, &AudioInput::isDefault, true) != nullptr,
         .isSystemDefault = true},
        {.id = std::string(TranscriptionInputDeviceID::thisIPhone),
         .displayName = "This iPhone",
         .isAvailable = true},
    };
    for (const AudioInput& input : inputs)
        devices.push_back({.id = input.id, .displayName = input.name, .isAvailable = true});

    const std::string selected = selectedInputID();
    if (!findBy(devices, &TranscriptionInputDeviceDescriptor::id, selected))
        devices.push_back(
            {.id = selected, .displayName = defaults_.get<std::string>(inputNameKey).value_or(selected)});
    return devices;
}

std::string DictationRecorder::selectedInputID() const {
    return defaults_.get<std::string>(inputIDKey)
        .value_or(std::string(TranscriptionInputDeviceID::systemDefault));
}

std::string DictationRecorder::selectInput(const std::string& id) {
    const auto devices = inputDevices();
    const auto* device = findBy(devices, &TranscriptionInputDeviceDescriptor::id, id);
    if (!device)
        throw LocalTranscriptionError(inputUnavailable);
    defaults_.set(inputIDKey, id);
    defaults_.set(inputNameKey, device->displayName);
    return device->displayName;
}

std::optional<AudioInput> DictationRecorder::inputToRecord() const {
    const std::vector<AudioInput> inputs = microphone_.inputs();
    const std::string selected = selectedInputID();
    // A controller that is set to its own microphone may still ask this computer to listen.
    const bool usesDefault = selected == TranscriptionInputDeviceID::systemDefault ||
                             selected == TranscriptionInputDeviceID::thisIPhone;
    const AudioInput* input = usesDefault ? findBy(inputs, &AudioInput::isDefault, true)
                                          : findBy(inputs, &AudioInput::id, selected);
    return input ? std::optional(*input) : std::nullopt;
}

std::optional<std::string> DictationRecorder::inputName() const {
    const auto input = inputToRecord();
    return input ? std::optional(input->name) : std::nullopt;
}

Task<> DictationRecorder::start() {
    if (!microphone_.isReachable())
        throw LocalTranscriptionError(inputUnavailable, "The sound server cannot be reached");
    if (!microphone_.isPermitted())
        throw LocalTranscriptionError(permissionDenied);
    const auto input = inputToRecord();
    if (!input)
        throw LocalTranscriptionError(inputUnavailable);

    try {
        auto recording = co_await microphone_.record(input->id);
        this_task::throwIfCancelled();
        recording_ = std::move(recording);
    } catch (const Error& error) {
        throw LocalTranscriptionError(
            inputUnavailable, fmt::format("{}: {}", errorDescription(inputUnavailable), error.what()));
    }
}

SpeechAudio DictationRecorder::finish() {
    if (!recording_)
        throw LocalTranscriptionError(notRecording);
    return std::exchange(recording_, nullptr)->takeAudio();
}

} // namespace velk
