#include "base/regex.hpp"

#include "base/icu.hpp"

#include <unicode/regex.h>

namespace velk {

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;

    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& subject) const {
        ICUStatus status;
        std::unique_ptr<icu::RegexMatcher> result(pattern->matcher(subject, status));
        status.check();
        return result;
    }
};

Regex::Regex(std::string_view pattern) {
    ICUStatus status;
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(toUTF16(pattern), 0, status));
    status.check();
    compiled_ = std::move(compiled);
}

std::optional<Regex::Groups> Regex::search(std::string_view text) const {
    auto matches = searchAll(text, 1);
    if (matches.empty())
        return std::nullopt;
    return std::move(matches.front());
}

std::vector<Regex::Groups> Regex::searchAll(std::string_view text, std::size_t limit) const {
    const icu::UnicodeString subject = toUTF16(text);
    const auto matcher = compiled_->matcher(subject);
    std::vector<Groups> matches;
    ICUStatus status;
    while (matches.size() < limit && matcher->find(status)) {
        Groups& groups = matches.emplace_back();
        for (int index = 0; index <= matcher->groupCount(); ++index)
            groups.push_back(toUTF8(matcher->group(index, status)));
    }
    return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString subject = toUTF16(text);
    ICUStatus status;
    const icu::UnicodeString result = compiled_->matcher(subject)->replaceAll(toUTF16(replacement), status);
    status.check();
    return toUTF8(result);
}

} // namespace velk
