#pragma once

#include "VELK_Zarn_Host/clients/claude/claude_client_adapter.hpp"
#include "VELK_Zarn_Host/clients/codex/codex_client_adapter.hpp"
#include "VELK_Zarn_Host/clients/cursor/cursor_integration_service.hpp"
#include "VELK_Zarn_Host/clients/custom/external_adapter_manager.hpp"
#include "VELK_Zarn_Host/clients/mac/mac_client_adapter.hpp"
#include "VELK_Zarn_Host/clients/mac/remote_input/remote_input_route.hpp"
#include "VELK_Zarn_Host/desktop_view/desktop_preview_route.hpp"
#include "VELK_Zarn_Host/dictation/dictation_route.hpp"
#include "VELK_Zarn_Host/dictation/local_transcription_service.hpp"
#include "VELK_Zarn_Host/dictation/mac_focused_text_controller.hpp"
#include "VELK_Zarn_Host/remote/remote_manager.hpp"
#include "VELK_Zarn_Host/remote/task_notification_service.hpp"
#include "VELK_Zarn_Host/server/host_server.hpp"

namespace velk {

/// The clients and features that stand on the server. Each member may use those above it.
class HostComponents : Pinned {
public:
    struct Platform {
        DesktopServices desktop;
        DesktopShell& shell;
        DesktopPreviewCaptureProviding& capture;
        Microphone& microphone;
        SpeechRecognizer& speechRecognizer;
        LocalNetwork& network;
        /// For downloads from servers the user chose, handed on as they come.
        HTTPClient& http;
        /// For every request whose reply a relay or push relay controls: small replies from a server that may
        /// be hostile.
        HTTPClient& relayHTTP;
        WebSocketClient& webSockets;
        ControllerKeychain& keychain;
        SystemLog& systemLog;
        /// Read when asked: the server's flag lags behind.
        std::function<bool()> screenRecordingGranted;
        std::function<bool()> hasDisplay;
    };

    /// Registers the clients with the server, which must be stopped before this is destroyed.
    HostComponents(HostServer& server, Platform platform);

    HostFeatures features();

    LocalTranscriptionService transcription;
    const std::shared_ptr<MacClientAdapter> mac;
    const std::shared_ptr<CodexClientAdapter> codex;
    const std::shared_ptr<ClaudeClientAdapter> claude;
    const std::shared_ptr<CursorIntegrationService> cursor;
    ExternalAdapterManager externalAdapters;
    MacFocusedTextController focusedText;
    DictationService dictation;
    DictationRoute dictationRoute;
    RemoteInputRoute remoteInput;
    DesktopPreviewRoute desktopPreview;
    HostTaskNotificationService taskNotifications;
    HostRemoteManager remote;

private:
    HostComponents(HostServer& server, RoutingContext context, Platform platform);

    ClientRealtimeHandler sharedJoystick();
};

} // namespace velk
