#pragma once

#include "VELK_Zarn_Host/clients/codex/window/keyboard_shortcut_controller.hpp"
#include "VELK_Zarn_Host/clients/custom/external_adapter_manager.hpp"
#include "VELK_Zarn_Host/dictation/dictation_service.hpp"
#include "VELK_Zarn_Host/remote/remote_manager.hpp"
#include "VELK_Zarn_Host/server/host_server.hpp"
#include "VELK_Zarn_Host/ui/model/dialogs.hpp"
#include "VELK_Zarn_Host/ui/model/launch_at_login_controller.hpp"
#include "VELK_Zarn_Host/ui/model/navigation.hpp"
#include "VELK_Zarn_Host/ui/model/update_manager.hpp"

namespace velk {

/// What the settings window shows and operates. All of it outlives the window.
struct SettingsServices : HostContext {
    HostServer& server;
    ExternalAdapterManager& externalAdapters;
    HostRemoteManager& remote;
    TranscriptionEngine& transcription;
    DictationService& dictation;
    CodexKeyboardShortcutController& codexShortcuts;
    Workspace& workspace;
    /// The window makes its own controller of it.
    LoginItem& loginItem;
    HostUpdateManager& updater;
};

/// What a page is given. It lives as long as the window, so a page's actions may refer to it.
struct SettingsContext : SettingsServices {
    Navigation& navigation;
    Dialogs& dialogs;
    TaskScope& tasks;
    /// For a change that no service announces.
    ChangeNotifier& changes;
    /// Emitted when the window becomes the active one, having perhaps missed what other programs changed.
    const Signal<>& activations;
    /// Lives as long as what the window shows: a closed window opens again with a new one, and no old error.
    const std::unique_ptr<LaunchAtLoginController>& launchAtLoginOfContent;

    LaunchAtLoginController& launchAtLogin() const { return *launchAtLoginOfContent; }

    form::Action opens(HostSection section) const {
        return [this, section = std::move(section)] { navigation.navigate(section); };
    }
    /// Its outcome shows in the transcription state.
    void perform(DictationAction action) const { dictation.perform(std::move(action), UUID::random()); }
};

} // namespace velk
