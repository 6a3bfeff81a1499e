#pragma once

#include "base/bytes.hpp"
#include "platform/microphone.hpp"

#include <stop_token>

namespace velk {

/// Decodes an audio file that a controller sent. Only plain audio containers are opened, and only these bytes
/// are read. Blocks; throws `LocalTranscriptionError` (`audioConversionFailed`).
SpeechAudio decodeSpeech(ByteView file, std::stop_token stop = {});

/// The bytes of a WAV file.
std::string encodeWAV(const SpeechAudio& audio);

} // namespace velk
