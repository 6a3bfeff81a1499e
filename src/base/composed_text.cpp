#include "base/composed_text.hpp"

#include "base/icu.hpp"

#include <unicode/normalizer2.h>

namespace velk::text {

std::string composed(std::string_view text) {
    ICUStatus status;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    status.check();
    return toUTF8(normalizer->normalize(toUTF16(text), status));
}

} // namespace velk::text
