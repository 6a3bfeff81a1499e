#pragma once

#include <string_view>

/// Every controller holds the same texts. Changing one locks out all that are paired.
namespace velk::KeyDerivationLabel {

inline constexpr std::string_view pairingKey = "velk-zarn/pairing/psk";
inline constexpr std::string_view controlDeviceRoot = "velk-zarn/relay/device-root/ctrl";
inline constexpr std::string_view desktopPreviewDeviceRoot =
    "velk-zarn/relay/device-root/desktop-preview/v001";
inline constexpr std::string_view relayAuthorization = "velk-zarn/relay/controller-authorization";
inline constexpr std::string_view session = "velk-zarn/relay/session-keys";
inline constexpr std::string_view controllerToHostKey = "controller-to-host";
inline constexpr std::string_view hostToControllerKey = "host-to-controller";
inline constexpr std::string_view controllerNoncePrefix = "controller-nonce";
inline constexpr std::string_view hostNoncePrefix = "host-nonce";
inline constexpr std::string_view packetAssociatedData = "velk-zarn/relay/sealed-data";
inline constexpr std::string_view notificationKey = "velk-zarn/notification/encryption-key";
inline constexpr std::string_view notificationRelayAuthorization = "velk-zarn/notification/relay-auth";

} // namespace velk::KeyDerivationLabel
