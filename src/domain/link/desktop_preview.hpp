#pragma once

#include "base/bytes.hpp"
#include "base/describe.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"

namespace velk {

VELK_ENUM(DesktopPreviewCodec, jpeg, h264);
VELK_ENUM(DesktopPreviewFailureReason, unsupported, permissionRequired, authenticationRequired,
          sessionUnavailable, displayUnavailable, disconnected, expiredGrant, invalidGrant, captureFailed,
          transportFailed);

struct DesktopPreviewSessionRequest {
    std::vector<DesktopPreviewCodec> supportedCodecs;
    std::int64_t maximumLongEdge = 0;
    std::int64_t maximumFramesPerSecond = 0;
    VELK_RECORD(DesktopPreviewSessionRequest, supportedCodecs, maximumLongEdge, maximumFramesPerSecond);
};

/// Lets a controller open one media connection. The defaults are those of a JPEG stream.
struct DesktopPreviewSessionGrant {
    UUID sessionID;
    Bytes oneUseToken;
    Date expiresAt;
    DesktopPreviewCodec codec = DesktopPreviewCodec::jpeg;
    std::int64_t mediaProtocolVersion = 1;
    std::int64_t maximumLongEdge = 1280;
    std::int64_t maximumFramesPerSecond = 1;
    VELK_DEFAULTED(codec, mediaProtocolVersion, maximumLongEdge, maximumFramesPerSecond);
    VELK_RECORD(DesktopPreviewSessionGrant, sessionID, oneUseToken, expiresAt, codec, mediaProtocolVersion,
                maximumLongEdge, maximumFramesPerSecond);
};

struct DesktopPreviewSessionFailure {
    DesktopPreviewFailureReason reason{};
    std::optional<std::string> recoveryMessage;
    VELK_RECORD(DesktopPreviewSessionFailure, reason, recoveryMessage);
};

struct DesktopPreviewVideoConfiguration {
    std::uint32_t id = 0;
    DesktopPreviewCodec codec = DesktopPreviewCodec::h264;
    std::int64_t width = 0;
    std::int64_t height = 0;
    /// The size of the length that precedes each NAL unit of a frame.
    std::int64_t nalUnitHeaderLength = 4;
    std::vector<Bytes> parameterSets;
    bool operator==(const DesktopPreviewVideoConfiguration&) const = default;
};

struct DesktopPreviewEncodedFrame {
    std::uint32_t configurationID = 0;
    std::uint64_t sequence = 0;
    Date capturedAt;
    std::uint64_t presentationTimeMicroseconds = 0;
    std::uint32_t durationMicroseconds = 0;
    bool isKeyFrame = false;
    Bytes bytes;
    bool operator==(const DesktopPreviewEncodedFrame&) const = default;
};

} // namespace velk
