#pragma once

#include "platform/speech_recognizer.hpp"

namespace velk {

/// Linux desktops come without a speech recogniser.
class NoSpeechRecognizer final : public SpeechRecognizer {
public:
    bool isAvailable() const override { return false; }
    Task<std::string> recognize(SpeechAudio) override { throw Error("This system has no speech recogniser"); }
};

} // namespace velk
