#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes toBytes(std::string_view text);
void append(Bytes& bytes, ByteView more);

template <std::unsigned_integral Integer>
void appendBigEndian(Bytes& bytes, Integer value) {
    for (std::size_t index = sizeof(Integer); index-- > 0;)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

/// `bytes` must hold at least `sizeof(Integer)` bytes.
template <std::unsigned_integral Integer>
Integer readBigEndian(ByteView bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes.first(sizeof(Integer)))
        value = value << 8 | byte;
    return static_cast<Integer>(value);
}

std::string encodeBase64(ByteView bytes);
/// Strict: the standard alphabet with padding, and no white space.
std::optional<Bytes> decodeBase64(std::string_view text);

/// Lower case.
std::string encodeHex(ByteView bytes);
std::optional<Bytes> decodeHex(std::string_view text);

} // namespace velk
