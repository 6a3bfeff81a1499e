#pragma once

#include "base/codec.hpp"
#include "domain/link/desktop_preview.hpp"

#include <functional>

namespace velk {

/// The raw value is the wire code and the JSON form.
enum class DesktopPreviewMediaStatus : std::uint8_t {
    preparing = 1,
    live,
    permissionRequired,
    authenticationRequired,
    unavailable
};
VELK_CODER(DesktopPreviewMediaStatus);

std::optional<DesktopPreviewMediaStatus> desktopPreviewMediaStatus(std::uint8_t code);

namespace media_packet {
struct Hello {
    UUID sessionID;
    Bytes oneUseToken;
    std::uint8_t mediaProtocolVersion = 1;
    bool operator==(const Hello&) const = default;
};
struct Status {
    DesktopPreviewMediaStatus status = DesktopPreviewMediaStatus::preparing;
    std::optional<std::string> message;
    bool operator==(const Status&) const = default;
};
struct Frame {
    std::uint64_t sequence = 0;
    Date capturedAt;
    std::int64_t width = 0;
    std::int64_t height = 0;
    DesktopPreviewCodec codec = DesktopPreviewCodec::jpeg;
    Bytes bytes;
    bool operator==(const Frame&) const = default;
};
struct VideoConfiguration {
    DesktopPreviewVideoConfiguration configuration;
    bool operator==(const VideoConfiguration&) const = default;
};
struct VideoAccessUnit {
    DesktopPreviewEncodedFrame frame;
    bool operator==(const VideoAccessUnit&) const = default;
};
struct Close {
    std::optional<DesktopPreviewFailureReason> reason;
    bool operator==(const Close&) const = default;
};
struct KeyFrameRequest {
    bool operator==(const KeyFrameRequest&) const = default;
};
} // namespace media_packet

using DesktopPreviewMediaPacket =
    std::variant<media_packet::Hello, media_packet::Status, media_packet::Frame,
                 media_packet::VideoConfiguration, media_packet::VideoAccessUnit, media_packet::Close,
                 media_packet::KeyFrameRequest>;

VELK_ENUM(DesktopPreviewMediaCodecErrorCode, malformed, unsupportedVersion, packetTooLarge, frameTooLarge,
          tokenTooLarge, messageTooLarge, unsupportedCodec);
constexpr std::string_view errorDescription(DesktopPreviewMediaCodecErrorCode code) {
    return rawValue(code);
}
using DesktopPreviewMediaCodecError = CodedError<DesktopPreviewMediaCodecErrorCode>;
/// Equal, and hashed, by case.
inline bool operator==(const DesktopPreviewMediaCodecError& left,
                       const DesktopPreviewMediaCodecError& right) {
    return left.code() == right.code();
}

namespace DesktopPreviewMediaLimits {
inline constexpr std::uint8_t minimumProtocolVersion = 1;
inline constexpr std::uint8_t maximumProtocolVersion = 2;
inline constexpr std::uint8_t videoProtocolVersion = 2;
inline constexpr std::int64_t maximumImageSide = 1280;
inline constexpr std::size_t maximumFrameBytes = 512 * 1024;
inline constexpr std::size_t maximumParameterSetTotalBytes = 16'384;
inline constexpr std::size_t maximumParameterSetBytes = 4096;
inline constexpr std::size_t maximumParameterSetCount = 8;
/// Microseconds: one day.
inline constexpr std::uint64_t maximumPresentationTime = 86'400'000'000;
/// Microseconds: one second.
inline constexpr std::uint32_t maximumDuration = 1'000'000;
inline constexpr std::size_t maximumPacketBytes = maximumFrameBytes + 128;
inline constexpr std::size_t maximumTokenBytes = 256;
inline constexpr std::size_t maximumMessageBytes = 1024;
} // namespace DesktopPreviewMediaLimits

/// A unit on the stream is a 32-bit length and a packet: "DTP1", version, kind and body, all big-endian.
/// Every failure is a `DesktopPreviewMediaCodecError`.
namespace DesktopPreviewMediaPacketCodec {

/// One unit, with its length.
Bytes encode(const DesktopPreviewMediaPacket& packet, std::uint8_t version);
/// One packet, without its length.
DesktopPreviewMediaPacket decode(ByteView packet);
/// Takes every complete unit off the front of `buffer`. A failure is final for the stream.
std::vector<DesktopPreviewMediaPacket> extractPackets(Bytes& buffer);

} // namespace DesktopPreviewMediaPacketCodec

} // namespace velk

template <>
struct std::hash<velk::DesktopPreviewMediaCodecError> {
    std::size_t operator()(const velk::DesktopPreviewMediaCodecError& error) const noexcept {
        return std::hash<velk::DesktopPreviewMediaCodecErrorCode>()(error.code());
    }
};
