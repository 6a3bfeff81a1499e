#pragma once

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "platform/microphone.hpp"

#include <stop_token>

namespace velk {

/// Decodes an audio file that a controller sent. Only plain audio containers are opened, and only these bytes
/// are read. Blocks; throws `LocalTranscriptionError` (`audioConversionFailed`).
SpeechAudio decodeSpeech(ByteView file, std::stop_token stop = {});

/// The header of a WAV file of these samples.
std::string wavHeader(std::size_t sampleCount);
/// Writes the audio as a WAV file. `path` only names the file in the `FileError`.
void writeWAV(const FileDescriptor& file, const SpeechAudio& audio, const Path& path);

} // namespace velk
