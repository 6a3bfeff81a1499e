#pragma once

#include "base/utility.hpp"
#include "wire/payload.hpp"

namespace velk {

/// A kind that only hosts send, or one that this host does not know.
struct IgnoredRequest {};

/// The payloads that the host serves.
using HostRequestRoute =
    std::variant<wire_payload::Hello, wire_payload::PairingRequest, wire_payload::ClientConfiguration,
                 wire_payload::ClientRefresh, wire_payload::ClientAction, wire_payload::ClientAssetRequest,
                 wire_payload::ClientRealtime, wire_payload::Ping, wire_payload::DictationAction,
                 wire_payload::NotificationSubscription, wire_payload::DesktopPreviewSessionRequest,
                 wire_payload::RemoteInputSession, wire_payload::RemoteInputGesture,
                 wire_payload::RemoteInputCommand, wire_payload::ClientCatalogRequest, IgnoredRequest>;

inline HostRequestRoute hostRequestRoute(ControllerWirePayload payload) {
    return match(std::move(payload), []<typename Kind>(Kind kind) -> HostRequestRoute {
        if constexpr (std::is_constructible_v<HostRequestRoute, std::in_place_type_t<Kind>>)
            return kind;
        else
            return IgnoredRequest{};
    });
}

} // namespace velk
