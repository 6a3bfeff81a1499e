#pragma once

#include "VELK_Zarn_Host/desktop_view/grant_store.hpp"
#include "connectivity/media_connection.hpp"

#include <list>

namespace velk {

/// A media connection that has presented a grant.
struct DesktopPreviewSubscriber {
    /// Whether an H.264 viewer can decode the next access unit.
    enum class Synchronization {
        live,
        waitingForKeyFrame,
        /// Its connection refused a frame and has had no room since.
        blocked,
    };

    std::string controllerID;
    DesktopPreviewMediaConnection* connection = nullptr;
    DesktopPreviewTerms terms;
    Instant subscribedAt;
    /// Tells it apart from a viewer admitted later in its place.
    std::uint64_t admission = 0;

    Synchronization synchronization = Synchronization::waitingForKeyFrame;
    std::optional<std::uint32_t> lastConfigurationID;
    // Counted over one adaptation window.
    int generatedFrames = 0;
    int skippedFrames = 0;
};

using DesktopPreviewSubscribers = std::list<DesktopPreviewSubscriber>;

} // namespace velk
