#pragma once

#include "domain/client/action.hpp"
#include "domain/client/client_configuration.hpp"
#include "domain/dictation/dictation_action.hpp"
#include "domain/link/desktop_preview.hpp"
#include "domain/link/hello.hpp"
#include "domain/mac/remote_input.hpp"
#include "domain/notification/task_notification.hpp"

namespace velk {

namespace wire_payload {
struct Hello {
    DeviceHello body;
    VELK_CASE(Hello, body);
};
struct PairingRequest {
    velk::PairingRequest body;
    VELK_CASE(PairingRequest, body);
};
struct PairingResult {
    velk::PairingResult body;
    VELK_CASE(PairingResult, body);
};
struct ClientCatalogRequest {
    VELK_CASE(ClientCatalogRequest);
};
struct ClientCatalog {
    std::vector<ClientManifest> body;
    VELK_CASE(ClientCatalog, body);
};
struct ClientConfiguration {
    ControllerClientConfiguration body;
    VELK_CASE(ClientConfiguration, body);
};
struct ClientRefresh {
    ClientID body;
    VELK_CASE(ClientRefresh, body);
};
struct ClientState {
    ClientStateSnapshot body;
    VELK_CASE(ClientState, body);
};
struct ClientAction {
    velk::ClientAction body;
    VELK_CASE(ClientAction, body);
};
struct ClientActionResult {
    velk::ClientActionResult body;
    VELK_CASE(ClientActionResult, body);
};
struct ClientAssetRequest {
    velk::ClientAssetRequest body;
    VELK_CASE(ClientAssetRequest, body);
};
struct ClientAsset {
    velk::ClientAsset body;
    VELK_CASE(ClientAsset, body);
};
struct ClientRealtime {
    ClientRealtimeAction body;
    VELK_CASE(ClientRealtime, body);
};
struct HostInteractionState {
    velk::HostInteractionState body;
    VELK_CASE(HostInteractionState, body);
};
struct ControllerBusy {
    ControllerBusyNotice body;
    VELK_CASE(ControllerBusy, body);
};
struct DictationState {
    TranscriptionStateSnapshot body;
    VELK_CASE(DictationState, body);
};
struct DictationAction {
    velk::DictationAction body;
    VELK_CASE(DictationAction, body);
};
struct DictationActionResult {
    velk::DictationActionResult body;
    VELK_CASE(DictationActionResult, body);
};
struct NotificationSubscription {
    ControllerNotificationSubscription body;
    VELK_CASE(NotificationSubscription, body);
};
struct RemoteConfiguration {
    ControllerRemoteConfiguration body;
    VELK_CASE(RemoteConfiguration, body);
};
struct DesktopPreviewSessionRequest {
    velk::DesktopPreviewSessionRequest body;
    VELK_CASE(DesktopPreviewSessionRequest, body);
};
struct DesktopPreviewSessionGrant {
    velk::DesktopPreviewSessionGrant body;
    VELK_CASE(DesktopPreviewSessionGrant, body);
};
struct DesktopPreviewSessionFailure {
    velk::DesktopPreviewSessionFailure body;
    VELK_CASE(DesktopPreviewSessionFailure, body);
};
struct RemoteInputSession {
    RemoteInputSessionRequest body;
    VELK_CASE(RemoteInputSession, body);
};
struct RemoteInputSessionStatus {
    velk::RemoteInputSessionStatus body;
    VELK_CASE(RemoteInputSessionStatus, body);
};
struct RemoteInputGesture {
    velk::RemoteInputGesture body;
    VELK_CASE(RemoteInputGesture, body);
};
struct RemoteInputCommand {
    velk::RemoteInputCommand body;
    VELK_CASE(RemoteInputCommand, body);
};
struct Ping {
    UUID body;
    VELK_CASE(Ping, body);
};
struct Pong {
    UUID body;
    VELK_CASE(Pong, body);
};
/// A kind that this side does not know. Its body is never read.
struct Unknown {
    std::string type;
    VELK_CASE(Unknown, type);
};
} // namespace wire_payload

using ControllerWirePayload = std::variant<
    wire_payload::Hello, wire_payload::PairingRequest, wire_payload::PairingResult,
    wire_payload::ClientCatalogRequest, wire_payload::ClientCatalog, wire_payload::ClientConfiguration,
    wire_payload::ClientRefresh, wire_payload::ClientState, wire_payload::ClientAction,
    wire_payload::ClientActionResult, wire_payload::ClientAssetRequest, wire_payload::ClientAsset,
    wire_payload::ClientRealtime, wire_payload::HostInteractionState, wire_payload::ControllerBusy,
    wire_payload::DictationState, wire_payload::DictationAction, wire_payload::DictationActionResult,
    wire_payload::NotificationSubscription, wire_payload::RemoteConfiguration,
    wire_payload::DesktopPreviewSessionRequest, wire_payload::DesktopPreviewSessionGrant,
    wire_payload::DesktopPreviewSessionFailure, wire_payload::RemoteInputSession,
    wire_payload::RemoteInputSessionStatus, wire_payload::RemoteInputGesture,
    wire_payload::RemoteInputCommand, wire_payload::Ping, wire_payload::Pong, wire_payload::Unknown>;

/// `{"type": …, "body": …}`, unlike every other tagged union.
template <>
struct JsonCoder<ControllerWirePayload> {
    static Json encode(const ControllerWirePayload& value, const JsonOptions& options);
    static ControllerWirePayload decode(const Json& json, const JsonOptions& options);
    static void write(JsonWriter& writer, const ControllerWirePayload& value, const JsonOptions& options);
};

/// The "type" of its JSON.
std::string_view payloadType(const ControllerWirePayload& payload);
/// Whether a payload of that type is one of the kinds this side reads, not `unknown`.
bool isKnownPayloadType(std::string_view type);
/// The optional feature that a kind belongs to; absent for the base protocol.
std::optional<ControllerFeatureID> requiredFeature(const ControllerWirePayload& payload);

} // namespace velk
