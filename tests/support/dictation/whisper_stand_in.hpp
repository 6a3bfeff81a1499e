#pragma once

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

namespace velk::test {

/// Stands in for whisper-cli, since no speech model can be had here. It insists on its arguments and on a 16
/// kHz mono WAV file that is not silent, and then prints what the test has told it to.
class WhisperStandIn {
public:
    explicit WhisperStandIn(Path folder);

    /// The user defaults that make the host use it.
    Json::Object defaults() const;
    /// A shell command to run in place of recognising.
    void behave(std::string_view command) const;

    /// A second of a stereo tone at 44.1 kHz, as FFmpeg writes it for this extension.
    Path toneFile(std::string_view extension) const;
    Bytes tone(std::string_view extension) const { return toBytes(readFile(toneFile(extension))); }

private:
    Path folder_;
};

} // namespace velk::test
