#include "base/uuid.hpp"

#include "base/crypto.hpp"

#include <algorithm>

namespace velk {
namespace {

constexpr std::array<std::size_t, 4> hyphenPositions{8, 13, 18, 23};

UUID fromBytes(const Bytes& bytes) {
    UUID id;
    std::ranges::copy(bytes, id.bytes.begin());
    return id;
}

} // namespace

UUID UUID::random() {
    UUID id = fromBytes(randomBytes(16));
    id.bytes[6] = (id.bytes[6] & 0x0F) | 0x40; // version 4
    id.bytes[8] = (id.bytes[8] & 0x3F) | 0x80; // RFC 4122 variant
    return id;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36 || !std::ranges::all_of(hyphenPositions, [&](auto at) { return text[at] == '-'; }))
        return std::nullopt;
    std::string digits(text);
    std::erase(digits, '-');
    const auto bytes = decodeHex(digits);
    if (!bytes || bytes->size() != 16)
        return std::nullopt;
    return fromBytes(*bytes);
}

std::string UUID::string() const {
    std::string text = encodeHex(bytes);
    for (char& digit : text)
        digit = digit >= 'a' ? static_cast<char>(digit - 'a' + 'A') : digit;
    for (const std::size_t position : hyphenPositions)
        text.insert(position, 1, '-');
    return text;
}

} // namespace velk
