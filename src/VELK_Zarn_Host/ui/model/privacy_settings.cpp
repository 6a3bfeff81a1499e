#include "VELK_Zarn_Host/ui/model/privacy_settings.hpp"

namespace velk {
namespace {

using namespace form;

constexpr char settingsURL[] = "x-apple.systempreferences:com.apple.preference.security?";

struct Pane {
    const char* key;
    const char* requirement;
};

/// In the order of `PrivacySettingsPane`.
constexpr Pane panes[] = {
    {"Privacy_Accessibility", "Control of the keyboard and pointer needs an X11 session."},
    {"Privacy_Microphone", "Dictation needs a running sound server with a microphone."},
    {"Privacy_ScreenCapture", "Desktop View needs an X11 session."}};

Task<> openPane(const SettingsContext& context, Pane pane) {
    if (!co_await context.workspace.openURL(std::string(settingsURL) + pane.key))
        context.dialogs.alert("This desktop has no setting for that permission.", pane.requirement);
}

} // namespace

void openPrivacySettings(const SettingsContext& context, PrivacySettingsPane pane) {
    context.server.refreshPermissions();
    context.tasks.spawn(openPane(context, panes[static_cast<std::size_t>(pane)]));
}

Text grantText(bool isGranted) {
    return isGranted ? secondary("Granted") : warning("Not granted");
}

Row accessibilityRow(const SettingsContext& context) {
    const bool isGranted = context.server.permissions().accessibilityGranted;
    Row row = labelled("Accessibility", {grantText(isGranted)});
    if (!isGranted) {
        row.items.push_back(Button{"Open System Settings", [&] {
                                       openPrivacySettings(context, PrivacySettingsPane::accessibility);
                                   }});
    }
    return row;
}

Row microphonePermissionRow(const SettingsContext& context, std::string title) {
    using enum MicrophonePermission;
    const MicrophonePermission permission = context.server.permissions().microphonePermission;
    if (permission == granted)
        return labelled(std::move(title), {grantText(true)});

    const Action resolve = [&] {
        context.server.refreshPermissions();
        if (context.server.permissions().microphonePermission != granted)
            openPrivacySettings(context, PrivacySettingsPane::microphone);
    };
    if (permission == notRequested)
        return labelled(std::move(title), {warning("Not requested"), Button{"Allow…", resolve}});
    return labelled(std::move(title), {warning(permission == denied ? "Denied" : "Restricted"),
                                       Button{"Open System Settings", resolve}});
}

} // namespace velk
