#pragma once

// Private to base: nothing else sees ICU's headers.

#include "base/error.hpp"

#include <unicode/errorcode.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace velk {

class ICUStatus : public icu::ErrorCode {
public:
    void check() const {
        if (isFailure())
            throw Error(std::string("Text processing failed: ") + errorName());
    }
};

inline icu::UnicodeString toUTF16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(text);
}

inline std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace velk
