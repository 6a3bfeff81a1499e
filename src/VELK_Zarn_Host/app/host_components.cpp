#include "VELK_Zarn_Host/app/host_components.hpp"

#include "domain/client/built_in_manifests.hpp"

namespace velk {
namespace {

std::function<bool()> prefersSidebarOrder(const HostSessionManager& sessions, ClientID client) {
    return [&sessions, client] { return sessions.anySessionPrefersSidebarOrder(client); };
}

auto credentialsOf(const PairingController& pairing) {
    return [&pairing](const std::string& controllerID) { return pairing.credential(controllerID); };
}

} // namespace

HostComponents::HostComponents(HostServer& server, Platform platform)
    : HostComponents(server, server.routing(), platform) {}

HostComponents::HostComponents(HostServer& server, RoutingContext context, Platform platform)
    : transcription(context, platform.microphone, platform.speechRecognizer, platform.http),
      mac(std::make_shared<MacClientAdapter>(context, platform.desktop, platform.shell,
                                             BuiltInClientManifests::mac())),
      codex(std::make_shared<CodexClientAdapter>(context, platform.desktop, transcription,
                                                 prefersSidebarOrder(context.sessions, ClientID::codex),
                                                 sharedJoystick())),
      claude(std::make_shared<ClaudeClientAdapter>(context, platform.desktop,
                                                   prefersSidebarOrder(context.sessions, ClientID::claude),
                                                   sharedJoystick())),
      cursor(std::make_shared<CursorIntegrationService>(context, platform.desktop,
                                                        BuiltInClientManifests::cursor(), sharedJoystick())),
      externalAdapters(context, platform.desktop, context.clients),
      focusedText(platform.desktop, context.observability),
      dictation(context, transcription, codex->service(),
                [this, &clients = context.clients](const ClientID& client) -> DictationTarget* {
                    if (client == ClientID::mac)
                        return &focusedText;
                    const auto adapter = clients.find(client);
                    return adapter ? adapter->dictationTarget() : nullptr;
                }),
      dictationRoute(context, dictation, transcription),
      remoteInput(context, platform.desktop.input),
      desktopPreview(context, {.network = platform.network,
                               .capture = platform.capture,
                               .log = platform.systemLog,
                               .screenRecordingGranted = platform.screenRecordingGranted,
                               .hasDisplay = platform.hasDisplay,
                               .refreshPermissions = [&server] { server.refreshPermissions(); }}),
      taskNotifications(context, context.identity, platform.keychain, platform.relayHTTP,
                        credentialsOf(context.pairing)),
      remote(
          context, {platform.keychain, platform.relayHTTP, platform.webSockets},
          {.id = context.identity.helperID,
           .pairingCredential = credentialsOf(context.pairing),
           .provisionableControllerIDs = [&server] { return server.provisionableRemoteControllerIDs(); },
           .onControllerTransport =
               [&server](auto transport) { server.acceptRelayedController(std::move(transport)); },
           .onDesktopPreviewTransport =
               [this](auto transport) { desktopPreview.acceptRelayedDesktopPreview(std::move(transport)); },
           .onConfigurationChange =
               [&server](const auto& configuration) {
                   server.sendRemoteConfigurationToLocalSessions(configuration);
               }}) {
    for (const auto& client :
         std::initializer_list<HostClientAdapterRegistry::Adapter>{mac, codex, claude, cursor})
        context.clients.add(client);
}

HostFeatures HostComponents::features() {
    return {.dictation = &dictationRoute,
            .desktopPreview = &desktopPreview,
            .remoteInput = &remoteInput,
            .pointer = &mac->joystick(),
            .remote = &remote,
            .taskNotifications = &taskNotifications};
}

ClientRealtimeHandler HostComponents::sharedJoystick() {
    return [this](const ClientRealtimeAction& sample) { mac->joystick().handleClientRealtime(sample); };
}

} // namespace velk
