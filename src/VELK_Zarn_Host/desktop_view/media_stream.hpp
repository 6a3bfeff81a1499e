#pragma once

#include "VELK_Zarn_Host/desktop_view/media_diagnostics.hpp"
#include "VELK_Zarn_Host/desktop_view/subscriber.hpp"
#include "base/event_loop.hpp"

namespace velk {

/// What a stream of either codec needs of the service that owns it.
class MediaStreamOwner {
public:
    virtual std::vector<DesktopPreviewSubscriber*> subscribers(DesktopPreviewCodec codec) = 0;
    virtual MediaDiagnostics& diagnostics() = 0;

    virtual void streamDidDeliver(Instant capturedAt) = 0;
    /// Ends the viewers of that codec, and with them the stream.
    virtual void streamDidFail(DesktopPreviewCodec codec, const std::string& message) = 0;

protected:
    ~MediaStreamOwner() = default;
};

} // namespace velk
