#pragma once

#include "wire/envelope.hpp"
#include "wire/limits.hpp"

#include <functional>

namespace velk {

enum class ControllerFrameErrorCode { frameTooLarge };
constexpr std::string_view errorDescription(ControllerFrameErrorCode) {
    return "frameTooLarge";
}
using ControllerFrameError = CodedError<ControllerFrameErrorCode>;
/// Equal, and hashed, by case.
inline bool operator==(const ControllerFrameError& left, const ControllerFrameError& right) {
    return left.code() == right.code();
}

/// A frame is a big-endian 32-bit length and that many bytes: the JSON of one envelope.
namespace ControllerFrameCodec {

inline constexpr JsonOptions jsonOptions{.dates = JsonOptions::Dates::millisecondsSince1970,
                                         .escapeSlashes = true};

/// Throws `ControllerFrameError` or `JsonError`.
Bytes encode(const ControllerWireEnvelope& envelope);

/// An envelope as it arrived. What it costs to hold is about the size of its frame, which is known here and
/// would take encoding it again to learn later.
struct Received {
    ControllerWireEnvelope envelope;
    /// With its length prefix.
    std::size_t frameBytes = 0;
};

/// Takes every complete frame off the front of `buffer`. A `ControllerFrameError` or `JsonError` is final for
/// the stream: the frames before the bad one are lost, and the bad one stays.
std::vector<Received> decode(Bytes& buffer);
/// Takes at most `most` complete frames from `buffer`, beginning at `offset`, and moves `offset` past them.
/// Errors as `decode`, with `offset` at the bad one.
std::vector<Received> decode(ByteView buffer, std::size_t& offset, std::size_t most);

} // namespace ControllerFrameCodec

} // namespace velk

template <>
struct std::hash<velk::ControllerFrameError> {
    std::size_t operator()(const velk::ControllerFrameError& error) const noexcept {
        return std::hash<velk::ControllerFrameErrorCode>()(error.code());
    }
};
