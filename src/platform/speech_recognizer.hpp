#pragma once

#include "platform/microphone.hpp"

namespace velk {

/// The operating system's own speech recognition.
class SpeechRecognizer : Pinned {
public:
    virtual ~SpeechRecognizer() = default;

    /// Whether it can recognise the user's language now.
    virtual bool isAvailable() const = 0;
    virtual Task<std::string> recognize(SpeechAudio audio) = 0;
};

} // namespace velk
