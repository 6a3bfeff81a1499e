#include "base/composed_text.hpp"

#include "base/icu.hpp"
#include "base/text.hpp"

#include <unicode/normalizer2.h>

namespace velk::text {

std::string composed(std::string_view text) {
    ICUStatus status;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    status.check();
    const icu::UnicodeString source = toUTF16(text);
    // Composing a long run of marks costs its square; such a text is compared as it is spelt.
    if (std::string spelling = toUTF8(source); !hasShortRunsOfMarks(spelling))
        return spelling;
    return toUTF8(normalizer->normalize(source, status));
}

} // namespace velk::text
