#include "base/bytes.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace velk {
namespace {

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr auto base64Values = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    for (std::size_t index = 0; index < base64Alphabet.size(); ++index)
        values[static_cast<std::uint8_t>(base64Alphabet[index])] = static_cast<int>(index);
    return values;
}();

} // namespace

Bytes toBytes(std::string_view text) {
    const ByteView view = asBytes(text);
    return {view.begin(), view.end()};
}

void append(Bytes& bytes, ByteView more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

std::string encodeBase64(ByteView bytes) {
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    for (std::size_t start = 0; start < bytes.size(); start += 3, out += 4) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - start);
        std::uint32_t group = 0;
        for (std::size_t index = 0; index < count; ++index)
            group |= std::uint32_t{bytes[start + index]} << (16 - 8 * index);
        for (std::size_t index = 0; index <= count; ++index)
            out[index] = base64Alphabet[group >> (18 - 6 * index) & 63];
    }
    return text;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    text.remove_suffix(text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0);

    Bytes bytes(text.size() * 3 / 4);
    std::uint8_t* out = bytes.data();
    std::uint32_t pending = 0;
    int pendingBits = 0;
    for (const char symbol : text) {
        const int value = base64Values[static_cast<std::uint8_t>(symbol)];
        if (value < 0)
            return std::nullopt;
        pending = pending << 6 | static_cast<std::uint32_t>(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            *out++ = static_cast<std::uint8_t>(pending >> pendingBits);
        }
    }
    return bytes;
}

std::string encodeHex(ByteView bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes)
        text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

std::optional<Bytes> decodeHex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes(text.size() / 2);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const char* digits = text.data() + 2 * index;
        if (std::from_chars(digits, digits + 2, bytes[index], 16).ptr != digits + 2)
            return std::nullopt;
    }
    return bytes;
}

} // namespace velk
