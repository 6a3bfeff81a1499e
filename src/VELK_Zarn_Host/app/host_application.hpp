#pragma once

#include "VELK_Zarn_Host/clients/codex/codex_client_adapter.hpp"
#include "VELK_Zarn_Host/clients/custom/external_adapter_manager.hpp"
#include "VELK_Zarn_Host/clients/mac/joystick_controller.hpp"
#include "VELK_Zarn_Host/dictation/local_transcription_service.hpp"
#include "VELK_Zarn_Host/server/host_server.hpp"
#include "platform/linux/desktop/linux_desktop.hpp"
#include "platform/linux/file_user_defaults.hpp"
#include "platform/linux/microphone/pulse_microphone.hpp"
#include "platform/linux/network/linux_local_network.hpp"
#include "platform/linux/no_speech_recognizer.hpp"
#include "platform/linux/secrets/secret_service_keychain.hpp"
#include "platform/linux/session/linux_console_session.hpp"
#include "platform/linux/shell/x11_desktop_shell.hpp"
#include "platform/linux/syslog_writer.hpp"
#include "platform/qt/http/qt_http_client.hpp"

namespace velk {

/// Builds and owns everything that runs: the platform's services, then the server, then the clients and
/// features on top of it. Each member may use those above it.
class HostApplication : Pinned {
public:
    HostApplication(EventLoop& loop, const AppInfo& info, const Paths& paths);
    ~HostApplication();

    void start();
    HostServer& server() { return server_; }
    CodexIntegrationService& codex() { return codex_->service(); }
    ExternalAdapterManager& externalAdapters() { return externalAdapters_; }

private:
    HostPermissions permissions();
    std::shared_ptr<CodexClientAdapter> addCodexClient();

    SyslogWriter systemLog_;
    FileUserDefaults defaults_;
    ObservabilityCenter observability_;
    HostContext context_;

    LinuxDesktop desktop_{context_.loop, context_.paths.home};
    LinuxConsoleSession console_{context_.loop};
    LinuxLocalNetwork network_{context_.loop};
    SecretServiceKeychain keychain_;
    X11DesktopShell shell_{context_.loop, context_.paths.home};
    PulseMicrophone microphone_{context_.loop};
    NoSpeechRecognizer speechRecognizer_;
    QtHTTPClient http_;

    HostServer server_;
    MacJoystickController joystick_{context_.loop, observability_, desktop_.services().input, shell_};
    LocalTranscriptionService transcription_{context_, microphone_, speechRecognizer_, http_};
    std::shared_ptr<CodexClientAdapter> codex_ = addCodexClient();
    ExternalAdapterManager externalAdapters_{context_, desktop_.services(), server_.routing().clients};
};

} // namespace velk
