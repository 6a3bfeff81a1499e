#include "base/text.hpp"

#include "base/bytes.hpp"
#include "base/error.hpp"
#include "base/icu.hpp"

#include <fmt/core.h>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace velk::text {
namespace {

constexpr char32_t replacementScalar = 0xFFFD;

/// Advances `offset` past one scalar; negative for an ill-formed sequence.
UChar32 decodeScalar(std::string_view text, std::size_t& offset) {
    UChar32 scalar = 0;
    U8_NEXT(text.data(), offset, text.size(), scalar); // NOLINT(bugprone-inc-dec-in-conditions)
    return scalar;
}

char32_t nextScalar(std::string_view text, std::size_t& offset) {
    const UChar32 scalar = decodeScalar(text, offset);
    return scalar < 0 ? replacementScalar : static_cast<char32_t>(scalar);
}

bool isASCII(std::string_view text) {
    return std::ranges::all_of(text, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

/// Calls `visit` with the end offset of each character until it returns false.
template <typename Visitor>
void forEachCharacterEnd(std::string_view text, Visitor visit) {
    ICUStatus status;
    thread_local const std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::LocalUTextPointer source(utext_openUTF8(nullptr, text.data(), std::ssize(text), status));
    status.check();
    breaks->setText(source.getAlias(), status);
    for (auto end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        if (!visit(static_cast<std::size_t>(end)))
            break;
    }
}

icu::UnicodeString normalized(const icu::UnicodeString& text, const icu::Normalizer2* (*form)(UErrorCode&)) {
    ICUStatus status;
    const icu::Normalizer2* normalizer = form(status);
    status.check();
    return normalizer->normalize(text, status);
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc{} || result.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

bool hasShortRunsOfMarks(std::string_view text) {
    constexpr std::size_t longestRun = 30;
    ICUStatus status;
    const icu::Normalizer2* decomposer = icu::Normalizer2::getNFDInstance(status);
    status.check();
    std::size_t run = 0;
    const auto note = [&](UChar32 scalar) {
        run = u_getCombiningClass(scalar) == 0 ? 0 : run + 1;
        return run <= longestRun;
    };
    icu::UnicodeString decomposition;
    for (std::size_t offset = 0; offset < text.size();) {
        const UChar32 scalar = decodeScalar(text, offset);
        if (scalar < 0x80) {
            run = 0;
        } else if (!decomposer->getDecomposition(scalar, decomposition)) {
            if (!note(scalar))
                return false;
        } else {
            for (std::int32_t at = 0; at < decomposition.length(); at = decomposition.moveIndex32(at, 1)) {
                if (!note(decomposition.char32At(at)))
                    return false;
            }
        }
    }
    return true;
}

bool isValidUTF8(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        if (static_cast<unsigned char>(text[offset]) < 0x80)
            ++offset;
        else if (decodeScalar(text, offset) < 0)
            return false;
    }
    return true;
}

std::string sanitized(std::string_view bytes) {
    return isValidUTF8(bytes) ? std::string(bytes) : fromScalars(scalars(bytes));
}

std::u32string scalars(std::string_view text) {
    std::u32string result;
    for (std::size_t offset = 0; offset < text.size();)
        result += nextScalar(text, offset);
    return result;
}

std::string fromScalars(std::u32string_view scalars) {
    icu::UnicodeString text;
    for (const char32_t scalar : scalars)
        text.append(static_cast<UChar32>(scalar));
    return toUTF8(text);
}

bool isAlphanumeric(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isLetterOrNumber(char32_t scalar) {
    const auto character = static_cast<UChar32>(scalar);
    return u_hasBinaryProperty(character, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(character, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespace(char32_t scalar) {
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

bool isUppercase(char32_t scalar) {
    return u_isUUppercase(static_cast<UChar32>(scalar));
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    forEachCharacterEnd(text, [&](std::size_t end) {
        result.push_back(text.substr(start, end - start));
        start = end;
        return true;
    });
    return result;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacterEnd(text, [&](std::size_t) { return ++count > 0; });
    return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
    if (text.size() <= count)
        return text;
    std::size_t length = 0;
    forEachCharacterEnd(text, [&](std::size_t end) {
        if (count-- == 0)
            return false;
        length = end;
        return true;
    });
    return text.substr(0, length);
}

std::string_view firstCharacters(std::string_view text, std::size_t count, std::size_t maximumBytes) {
    if (text.size() <= std::min(count, maximumBytes))
        return text;
    std::size_t length = 0;
    forEachCharacterEnd(text, [&](std::size_t end) {
        if (count-- == 0 || end > maximumBytes)
            return false;
        length = end;
        return true;
    });
    return text.substr(0, length);
}

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = first;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (!isWhitespace(nextScalar(text, offset))) {
            first = std::min(first, start);
            end = offset;
        }
    }
    return text.substr(first, end - first);
}

namespace {

/// Gives each run of text between white space to `take`, until it returns true.
template <typename Take>
void forEachWord(std::string_view text, Take take) {
    std::size_t start = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t end = offset;
        if (!isWhitespace(nextScalar(text, offset)))
            continue;
        if (end > start && take(text.substr(start, end - start)))
            return;
        start = offset;
    }
    if (start < text.size())
        take(text.substr(start));
}

} // namespace

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    forEachWord(text, [&](std::string_view word) {
        result.push_back(word);
        return false;
    });
    return result;
}

std::string_view firstWord(std::string_view text) {
    std::string_view first;
    forEachWord(text, [&](std::string_view word) {
        first = word;
        return true;
    });
    return first;
}

std::string lowercased(std::string_view text) {
    return toUTF8(toUTF16(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    return toUTF8(toUTF16(text).toUpper(icu::Locale::getRoot()));
}

std::string capitalized(std::string_view text) {
    std::string result;
    bool atWordStart = true;
    for (const std::string_view character : characters(text)) {
        result += atWordStart ? uppercased(character) : lowercased(character);
        atWordStart = trimmed(character).empty();
    }
    return result;
}

std::string folded(std::string_view text) {
    if (isASCII(text))
        return lowercased(text);
    const icu::UnicodeString caseFolded = toUTF16(text).foldCase();
    std::string spelling = toUTF8(caseFolded);
    // Composing a long run of marks would cost its square, as ordering it does.
    if (!hasShortRunsOfMarks(spelling))
        return spelling;
    return toUTF8(normalized(caseFolded, icu::Normalizer2::getNFCInstance));
}

bool equalsCanonically(std::string_view left, std::string_view right) {
    // Only text beyond ASCII has other spellings (the Kelvin sign is a "K"), so most texts stop here.
    if (left == right || (isASCII(left) && isASCII(right)) || !isValidUTF8(left) || !isValidUTF8(right) ||
        !hasShortRunsOfMarks(left) || !hasShortRunsOfMarks(right))
        return left == right;
    return normalized(toUTF16(left), icu::Normalizer2::getNFDInstance) ==
           normalized(toUTF16(right), icu::Normalizer2::getNFDInstance);
}

bool isURLReference(std::string_view text) {
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const auto isAmong = [](std::string_view set, char c) { return set.find(c) != std::string_view::npos; };
    // Unreserved and sub-delimiters, and "%" with two hexadecimal digits; `more` adds what the part may hold.
    const auto isPlain = [&](std::string_view part, std::string_view more) {
        for (std::size_t index = 0; index < part.size(); ++index) {
            const char c = part[index];
            if (c == '%') {
                if (index + 2 >= part.size() || !isHex(part[index + 1]) || !isHex(part[index + 2]))
                    return false;
                index += 2;
            } else if (!isAlpha(c) && !isDigit(c) && !isAmong("-._~!$&'()*+,;=", c) && !isAmong(more, c)) {
                return false;
            }
        }
        return true;
    };

    std::string_view rest = text;
    // A scheme is what comes before the first ":", when no "/", "?" or "#" comes earlier.
    if (const auto colon = rest.find(':');
        colon != std::string_view::npos && colon < rest.find_first_of("/?#")) {
        const std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front()) || !std::ranges::all_of(scheme, [&](char c) {
                return isAlpha(c) || isDigit(c) || isAmong("+-.", c);
            }))
            return false;
        rest.remove_prefix(colon + 1);
    }
    const auto hash = rest.find('#');
    if (hash != std::string_view::npos && !isPlain(rest.substr(hash + 1), ":@/?"))
        return false;
    rest = rest.substr(0, hash);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?"), rest.size()));
        rest.remove_prefix(authority.size());
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            if (!isPlain(authority.substr(0, at), ":"))
                return false;
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority.substr(0, authority.rfind(':'));
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos || close == 1 ||
                !std::ranges::all_of(authority.substr(1, close - 1), [&](char c) {
                    return isAlpha(c) || isDigit(c) || isAmong(":.-_~!$&'()*+,;=", c);
                }))
                return false;
            host = authority.substr(0, close + 1);
        } else if (!isPlain(host, "")) {
            return false;
        }
        const std::string_view port = authority.substr(host.size());
        if (!port.empty() && (port.front() != ':' || !std::ranges::all_of(port.substr(1), isDigit)))
            return false;
    }
    return isPlain(rest, ":@/?");
}

std::string canonicalSpelling(std::string_view text) {
    if (isASCII(text) || !isValidUTF8(text) || !hasShortRunsOfMarks(text))
        return std::string(text);
    return toUTF8(normalized(toUTF16(text), icu::Normalizer2::getNFDInstance));
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    return folded(left) == folded(right);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return contains(folded(text), folded(part));
}

bool collatesBefore(std::string_view left, std::string_view right) {
    thread_local const auto collator = [] {
        // The C locale collates by code point, which would put "Zed" before "apple" at any strength.
        const bool isPOSIX = std::string_view(icu::Locale::getDefault().getVariant()) == "POSIX";
        ICUStatus status;
        std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(
            isPOSIX ? icu::Locale::getRoot() : icu::Locale::getDefault(), status));
        status.check();
        created->setStrength(icu::Collator::SECONDARY);
        return created;
    }();
    ICUStatus status;
    return collator->compareUTF8(left, right, status) == UCOL_LESS;
}

std::vector<std::string_view> split(std::string_view text, char separator, EmptyPieces empty) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start || empty == EmptyPieces::keep)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string replacing(std::string_view text, std::string_view part, std::string_view replacement) {
    std::string result;
    for (auto found = text.find(part); !part.empty() && found != text.npos; found = text.find(part)) {
        result.append(text.substr(0, found)).append(replacement);
        text.remove_prefix(found + part.size());
    }
    return result.append(text);
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    return parseNumber<std::int64_t>(text);
}

std::optional<std::int64_t> parseSignedInteger(std::string_view text) {
    // The parser takes a minus sign only, and a plus sign must not bring one in: "+-1" is no number.
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    return parseInteger(text);
}

std::optional<double> parseDouble(std::string_view text) {
    return parseNumber<double>(text);
}

std::string percentEncoded(std::string_view text, std::string_view keep) {
    constexpr std::string_view unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    std::string result;
    for (const char byte : text) {
        if (unreserved.find(byte) != unreserved.npos || keep.find(byte) != keep.npos)
            result += byte;
        else
            result += fmt::format("%{:02X}", static_cast<unsigned char>(byte));
    }
    return result;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    for (auto found = text.find('%'); found != text.npos; found = text.find('%')) {
        const auto byte = decodeHex(text.substr(found + 1, 2));
        if (!byte || byte->empty())
            return std::nullopt;
        result.append(text.substr(0, found)).append(asText(*byte));
        text.remove_prefix(found + 3);
    }
    return result.append(text);
}

std::optional<std::string> pathSegment(std::string_view text) {
    if (text.empty() || text == "." || text == "..")
        return std::nullopt;
    return percentEncoded(text);
}

} // namespace velk::text
