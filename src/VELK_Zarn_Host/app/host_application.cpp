#include "VELK_Zarn_Host/app/host_application.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_client_adapter.hpp"
#include "connectivity/network_constants.hpp"

#include <QSysInfo>

namespace velk {

HostApplication::HostApplication(EventLoop& loop, const AppInfo& info, const Paths& paths)
    : systemLog_(info.identifier()),
      defaults_(loop, FileUserDefaults::standardFile(paths)),
      observability_(loop, systemLog_, info, paths),
      context_{loop, defaults_, observability_, info, paths},
      keychain_(loop, ControllerNetworkConstants::keychainService(info)),
      server_(context_, {.network = network_,
                         .keychain = keychain_,
                         .console = console_,
                         .input = desktop_.services().input,
                         .permissions = [this] { return permissions(); },
                         .hostName = QSysInfo::machineHostName().section('.', 0, 0).toStdString()}) {
    const RoutingContext routing = server_.routing();
    routing.clients.add(std::make_shared<ClaudeClientAdapter>(
        context_, desktop_,
        [routing] { return routing.sessions.anySessionPrefersSidebarOrder(ClientID::claude); },
        [this](const ClientRealtimeAction& sample) { joystick_.handleClientRealtime(sample); }));
}

HostApplication::~HostApplication() {
    server_.stop();
}

void HostApplication::start() {
    server_.start({});
    externalAdapters_.reload(/*startsEnabled=*/true);
}

std::shared_ptr<CodexClientAdapter> HostApplication::addCodexClient() {
    const RoutingContext routing = server_.routing();
    auto codex = std::make_shared<CodexClientAdapter>(
        context_, desktop_, transcription_,
        [routing] { return routing.sessions.anySessionPrefersSidebarOrder(ClientID::codex); },
        [this](const ClientRealtimeAction& sample) { joystick_.handleClientRealtime(sample); });
    routing.clients.add(codex);
    return codex;
}

// This desktop asks for no permissions: what can be reached is granted.
HostPermissions HostApplication::permissions() {
    return {.accessibilityGranted = desktop_.services().input.isTrusted(),
            .screenRecordingGranted = console_.read().hasDisplay};
}

} // namespace velk
