#pragma once

#include "domain/link/desktop_preview.hpp"
#include "domain/link/host_link.hpp"

#include <map>
#include <variant>

namespace velk {

/// What a viewer is allowed to receive.
struct DesktopPreviewTerms {
    DesktopPreviewCodec codec{};
    std::uint8_t mediaProtocolVersion = 1;
    int maximumLongEdge = 0;
    int maximumFramesPerSecond = 0;
    std::int64_t featureVersion = 0;

    /// The best that both sides can do; absent when they share no codec.
    static std::optional<DesktopPreviewTerms> negotiate(const DesktopPreviewSessionRequest& request,
                                                        std::int64_t featureVersion, bool h264Available);

    friend bool operator==(const DesktopPreviewTerms&, const DesktopPreviewTerms&) = default;
};

struct DesktopPreviewGrantRecord {
    UUID sessionID;
    Bytes token;
    std::string controllerID;
    ControllerConnectionPath connectionPath{};
    Instant expiresAt;
    DesktopPreviewTerms terms;

    friend bool operator==(const DesktopPreviewGrantRecord&, const DesktopPreviewGrantRecord&) = default;
};

/// A grant goes out on the control link and admits one media connection. A controller holds at most one.
class DesktopPreviewGrantStore {
public:
    static constexpr Duration lifetime = 15s;
    using Consumption = std::variant<DesktopPreviewGrantRecord, DesktopPreviewFailureReason>;

    DesktopPreviewGrantRecord issue(const std::string& controllerID, ControllerConnectionPath path,
                                    DesktopPreviewTerms terms, Instant now);
    /// Spends the grant, whatever the outcome. `peerIdentity` is what the media connection has authenticated.
    Consumption consume(const UUID& sessionID, ByteView token, std::string_view peerIdentity,
                        ControllerConnectionPath route, Instant now);
    void revoke(const std::string& controllerID);

private:
    std::map<UUID, DesktopPreviewGrantRecord> grants_;
};

} // namespace velk
