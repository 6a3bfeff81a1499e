#include "VELK_Zarn_Host/app/host_application.hpp"

#include <QSysInfo>

namespace velk {

HostApplication::HostApplication(EventLoop& loop, const HostInstance& instance, ChildProcesses& children)
    : instance_(instance),
      systemLog_(instance.identifier()),
      defaults_(loop, instance.settingsFile()),
      observability_(loop, systemLog_, instance.info(), instance.paths()),
      context_{loop, defaults_, observability_, instance.info(), instance.paths(), children},
      keychain_(loop, instance.keychainService()),
      server_(context_, {.network = network_,
                         .keychain = keychain_,
                         .console = console_,
                         .input = desktop_.services().input,
                         .permissions = [this] { return permissions(); },
                         .hostName = QSysInfo::machineHostName().section('.', 0, 0).toStdString()}),
      components_(server_, {.desktop = desktop_,
                            .shell = shell_,
                            .capture = capture_,
                            .microphone = microphone_,
                            .speechRecognizer = speechRecognizer_,
                            .network = network_,
                            .http = http_,
                            .relayHTTP = relayHTTP_,
                            .webSockets = webSockets_,
                            .keychain = keychain_,
                            .systemLog = systemLog_,
                            .screenRecordingGranted = [this] { return isScreenRecordingGranted(); },
                            .hasDisplay = [this] { return console_.hasDisplay(); }}) {}

HostApplication::~HostApplication() {
    server_.stop();
}

void HostApplication::start() {
    server_.start(components_.features());
    components_.externalAdapters.reload(/*startsEnabled=*/true);
}

// This desktop asks for no permissions: what can be reached is granted.
HostPermissions HostApplication::permissions() {
    return {.accessibilityGranted = desktop_.services().input.isTrusted(),
            .microphonePermission =
                microphone_.isPermitted() ? MicrophonePermission::granted : MicrophonePermission::denied,
            .screenRecordingGranted = isScreenRecordingGranted()};
}

bool HostApplication::isScreenRecordingGranted() {
    // Desktop View asks for every sample, so it must not cost a round trip to the display.
    return console_.hasDisplay();
}

} // namespace velk
