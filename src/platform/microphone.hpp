#pragma once

#include "base/task.hpp"

#include <string>

namespace velk {

struct AudioInput {
    std::string id;
    std::string name;
    bool isDefault = false;

    friend bool operator==(const AudioInput&, const AudioInput&) = default;
};

/// Speech as the recognisers take it: one channel of 16-bit samples at 16 kHz.
struct SpeechAudio {
    static constexpr int sampleRate = 16'000;
    /// Bounds the memory that a forgotten recording, or an upload that expands when decoded, can take.
    static constexpr std::size_t maximumSamples = std::size_t{60} * 60 * sampleRate;

    std::vector<std::int16_t> samples;

    Duration duration() const { return fromSeconds(static_cast<double>(samples.size()) / sampleRate); }
};

/// The microphone is open for as long as this exists.
class MicrophoneRecording : Pinned {
public:
    virtual ~MicrophoneRecording() = default;

    /// What has been recorded so far.
    virtual SpeechAudio takeAudio() = 0;
};

class Microphone : Pinned {
public:
    virtual ~Microphone() = default;

    /// Whether the service that records can be reached; a program that it does not answer is not thereby
    /// refused.
    virtual bool isReachable() const { return true; }
    /// Whether this program can record at all.
    virtual bool isPermitted() const = 0;
    virtual std::vector<AudioInput> inputs() const = 0;
    /// Either of the above has changed.
    virtual const Signal<>& onChange() const = 0;

    /// Opens an input, or the default one. Throws `Error`.
    virtual Task<std::unique_ptr<MicrophoneRecording>> record(std::optional<std::string> inputID) = 0;
};

} // namespace velk
