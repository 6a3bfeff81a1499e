#pragma once

#include "base/bytes.hpp"
#include "base/utility.hpp"

namespace velk {

/// Walks the length-prefixed units at the front of a receive buffer. What was consumed is removed once, on
/// destruction, so that many small units cost linear time.
class UnitReader : Pinned {
public:
    static constexpr std::size_t prefixBytes = sizeof(std::uint32_t);

    explicit UnitReader(Bytes& buffer) : buffer_(buffer) {}
    ~UnitReader() { buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_)); }

    /// The length that the next unit announces, as soon as its prefix has arrived.
    std::optional<std::size_t> announcedLength() const {
        if (rest().size() < prefixBytes)
            return std::nullopt;
        return readBigEndian<std::uint32_t>(rest());
    }

    /// The next unit without its prefix, once all of it has arrived.
    std::optional<ByteView> peek() const {
        const auto length = announcedLength();
        if (!length || rest().size() - prefixBytes < *length)
            return std::nullopt;
        return rest().subspan(prefixBytes, *length);
    }

    void consume(ByteView unit) { offset_ += prefixBytes + unit.size(); }

private:
    ByteView rest() const { return ByteView(buffer_).subspan(offset_); }

    Bytes& buffer_;
    std::size_t offset_ = 0;
};

inline Bytes lengthPrefixed(ByteView unit) {
    Bytes bytes;
    bytes.reserve(UnitReader::prefixBytes + unit.size());
    appendBigEndian(bytes, static_cast<std::uint32_t>(unit.size()));
    append(bytes, unit);
    return bytes;
}

} // namespace velk
