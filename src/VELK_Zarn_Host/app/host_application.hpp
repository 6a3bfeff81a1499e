#pragma once

#include "VELK_Zarn_Host/app/host_components.hpp"
#include "platform/linux/capture/x11_screen_capture.hpp"
#include "platform/linux/desktop/linux_desktop.hpp"
#include "platform/linux/file_user_defaults.hpp"
#include "platform/linux/host_instance.hpp"
#include "platform/linux/microphone/pulse_microphone.hpp"
#include "platform/linux/network/linux_local_network.hpp"
#include "platform/linux/no_speech_recognizer.hpp"
#include "platform/linux/secrets/secret_service_keychain.hpp"
#include "platform/linux/session/linux_console_session.hpp"
#include "platform/linux/shell/x11_desktop_shell.hpp"
#include "platform/linux/syslog_writer.hpp"
#include "platform/qt/http/qt_bounded_http_client.hpp"
#include "platform/qt/web_socket/qt_web_socket_client.hpp"

namespace velk {

/// Builds and owns everything that runs: the platform's services, then the server, then the clients and
/// features on top of it. Each member may use those above it.
class HostApplication : Pinned {
public:
    HostApplication(EventLoop& loop, const HostInstance& instance, ChildProcesses& children);
    ~HostApplication();

    void start();
    const HostInstance& instance() const { return instance_; }
    HostServer& server() { return server_; }
    Workspace& workspace() { return desktop_.services().workspace; }
    HostComponents& components() { return components_; }
    CodexIntegrationService& codex() { return components_.codex->service(); }
    ExternalAdapterManager& externalAdapters() { return components_.externalAdapters; }

private:
    HostPermissions permissions();
    bool isScreenRecordingGranted();

    const HostInstance& instance_;
    SyslogWriter systemLog_;
    FileUserDefaults defaults_;
    ObservabilityCenter observability_;
    HostContext context_;

    LinuxDesktop desktop_{context_.loop, context_.children, context_.paths.home};
    LinuxConsoleSession console_{context_.loop};
    LinuxLocalNetwork network_{context_.loop, systemLog_};
    SecretServiceKeychain keychain_;
    X11DesktopShell shell_{context_.loop, context_.paths.home};
    X11ScreenCapture capture_;
    PulseMicrophone microphone_{context_.loop};
    NoSpeechRecognizer speechRecognizer_;
    QtStreamingHTTPClient http_;
    QtBoundedHTTPClient relayHTTP_;
    QtWebSocketClient webSockets_;

    HostServer server_;
    HostComponents components_;
};

} // namespace velk
