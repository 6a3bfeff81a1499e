#pragma once

#include "VELK_Zarn_Host/clients/codex/app_server/app_server_serving.hpp"
#include "VELK_Zarn_Host/clients/codex/app_server/thread_settings_reader.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/desktop_state_monitor.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/ipc_client.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/session_observer.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/thread_opener.hpp"
#include "VELK_Zarn_Host/clients/codex/window/foreground_composer_bridge.hpp"
#include "VELK_Zarn_Host/clients/codex/window/keyboard_shortcut_controller.hpp"
#include "VELK_Zarn_Host/clients/codex/window/sidebar_accessibility_reader.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/core/transcription_engine.hpp"
#include "automation/application_activator.hpp"

namespace velk {

/// Every channel into Codex. Making them starts, connects and reads nothing.
struct CodexIntegrationDependencies {
    /// Without `server`, the App Server is that of the installed application.
    CodexIntegrationDependencies(HostContext context, DesktopServices desktop, TranscriptionEngine& engine,
                                 std::unique_ptr<CodexAppServerServing> server);

    std::unique_ptr<CodexAppServerServing> appServer;
    /// Requests have a connection of their own, so that they never wait behind followed conversations.
    ChatGPTIPCClient desktopIPC;
    ChatGPTIPCClient desktopAttentionIPC;
    ChatGPTSidebarStateReader desktopReader;
    CodexSidebarAccessibilityReader sidebarAccessibilityReader;
    ChatGPTThreadOpener threadOpener;
    CodexForegroundComposerBridge foregroundComposer;
    ApplicationActivator applicationActivator;
    CodexKeyboardShortcutController keyboardShortcuts;
    ChatGPTDesktopStateMonitor desktopMonitor;
    CodexSessionLifecycleObserver sessionObserver;
    CodexThreadSettingsReader threadSettingsReader;
    TranscriptionEngine& transcription;
};

} // namespace velk
