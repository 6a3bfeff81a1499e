#pragma once

#include "connectivity/media_connection.hpp"
#include "support/controller/test_controller.hpp"

namespace velk::test {

/// A controller's end of a media connection. It presents the grant and keeps all that arrives.
class Viewer : Pinned {
public:
    Viewer(TestLoop& loop, std::unique_ptr<ControllerByteTransport> transport,
           const DesktopPreviewSessionGrant& grant);

    static DesktopPreviewSessionGrant requestGrant(TestController& controller, DesktopPreviewCodec codec,
                                                   std::int64_t longEdge = 1280);

    std::size_t frameCount() const;
    /// Runs the loop until the host closes the stream.
    std::optional<DesktopPreviewFailureReason> awaitClose();
    /// The connection has ended, whether or not the host said why.
    bool hasEnded() const { return hasEnded_; }

    DesktopPreviewMediaConnection connection;
    std::vector<DesktopPreviewMediaPacket> packets;
    std::vector<Date> arrivalTimes;

private:
    TestLoop& loop_;
    bool hasEnded_ = false;
};

struct DecodedPicture {
    int width = 0;
    int height = 0;
    /// Y', Cb and Cr at a position given in fractions of the size.
    std::function<std::array<int, 3>(double x, double y)> at;
};

/// Decodes the packets as a controller would, and gives the last picture. Throws `Error` for any damage.
DecodedPicture decodeLastPicture(std::span<const DesktopPreviewMediaPacket> packets);

} // namespace velk::test
