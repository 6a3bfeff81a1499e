#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Unicode-aware operations on UTF-8. A "character" is what the user perceives as one (an extended grapheme
/// cluster), a "scalar" is a code point. Returned views point into the argument.
namespace velk::text {

bool isValidUTF8(std::string_view text);
/// Replaces ill-formed sequences with U+FFFD. Call it where outside bytes become text.
std::string sanitized(std::string_view bytes);

std::u32string scalars(std::string_view text);
std::string fromScalars(std::u32string_view scalars);

/// General categories L, M and N.
bool isAlphanumeric(char32_t scalar);
/// The Alphabetic property, or any numeric type: letters and numbers in the widest sense, without marks.
bool isLetterOrNumber(char32_t scalar);
/// The White_Space property, which includes line ends.
bool isWhitespace(char32_t scalar);
bool isUppercase(char32_t scalar);

std::vector<std::string_view> characters(std::string_view text);
std::size_t characterCount(std::string_view text);
std::string_view firstCharacters(std::string_view text, std::size_t count);
/// The longest start of at most `count` characters that fits in `maximumBytes`. Only as much of `text` is
/// read as that takes.
std::string_view firstCharacters(std::string_view text, std::size_t count, std::size_t maximumBytes);

/// Without white space and line ends at either end.
std::string_view trimmed(std::string_view text);
/// The runs between white space.
std::vector<std::string_view> words(std::string_view text);
/// The first of `words`, or empty; it looks no further.
std::string_view firstWord(std::string_view text);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
/// The first character of each word in upper case, the others in lower case.
std::string capitalized(std::string_view text);
/// Whether no more than 30 combining marks follow one another once decomposed, as Unicode's stream-safe form
/// allows: putting a longer run in canonical order costs the square of its length.
bool hasShortRunsOfMarks(std::string_view text);
/// Case-folded and canonically composed: equal for texts that differ only in case or composition. A text with
/// more than 30 combining marks in a row is only case-folded.
std::string folded(std::string_view text);

/// Equal as Unicode text: "\u00E9" equals "e\u0301". Bytes that are not UTF-8, and a text with more than 30
/// combining marks in a row, which costs the square of the run to put in order, only equal themselves.
bool equalsCanonically(std::string_view left, std::string_view right);
/// Whether the text is a URL, absolute or relative, as RFC 3986 writes one: nothing outside its characters,
/// every "%" followed by two hexadecimal digits, brackets only around the address of the host.
bool isURLReference(std::string_view text);
/// One spelling of all the texts that `equalsCanonically` holds equal to `text`.
std::string canonicalSpelling(std::string_view text);
bool equalsIgnoringCase(std::string_view left, std::string_view right);
bool containsIgnoringCase(std::string_view text, std::string_view part);
/// The order of the user's locale, ignoring case.
bool collatesBefore(std::string_view left, std::string_view right);

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

enum class EmptyPieces { drop, keep };
std::vector<std::string_view> split(std::string_view text, char separator,
                                    EmptyPieces empty = EmptyPieces::drop);
std::string replacing(std::string_view text, std::string_view part, std::string_view replacement);

template <typename Range>
std::string join(const Range& pieces, std::string_view separator) {
    std::string joined;
    std::string_view before;
    for (const auto& piece : pieces) {
        joined.append(before).append(piece);
        before = separator;
    }
    return joined;
}

/// The whole text must be the decimal number.
std::optional<std::int64_t> parseInteger(std::string_view text);
/// Also with a plus sign before the digits, as people and other programs write one.
std::optional<std::int64_t> parseSignedInteger(std::string_view text);
std::optional<double> parseDouble(std::string_view text);

/// Percent-encodes every byte but the unreserved ones of RFC 3986 and those in `keep`.
std::string percentEncoded(std::string_view text, std::string_view keep = {});
std::optional<std::string> percentDecoded(std::string_view text);
/// `text` as exactly one segment of a URL's path; absent for "", "." and "..", which cannot be one.
std::optional<std::string> pathSegment(std::string_view text);

} // namespace velk::text
