#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"
#include "VELK_Zarn_Host/ui/model/privacy_settings.hpp"

namespace velk {
namespace {

using namespace form;

Row screenRecordingRow(const SettingsContext& context) {
    const bool isGranted = context.server.permissions().screenRecordingGranted;
    Row row = labelled("Screen Recording", {grantText(isGranted)});
    if (!isGranted)
        row.items.push_back(
            Button{"Allow…", [&] { openPrivacySettings(context, PrivacySettingsPane::screenRecording); }});
    return row;
}

Text localNetworkText(const HostLinkStatus& status) {
    switch (status.phase) {
    case HostLinkStatus::Phase::stopped:
        return secondary("Not listening");
    case HostLinkStatus::Phase::starting:
        return secondary("Starting");
    case HostLinkStatus::Phase::failed:
        return {.text = "Unavailable", .tint = Tint::orange, .caption = status.reason};
    default:
        return secondary("Listening");
    }
}

} // namespace

Form permissionsPage(const SettingsContext& context) {
    return {
        "Permissions",
        {{.rows = {accessibilityRow(context), microphonePermissionRow(context, "Microphone"),
                   screenRecordingRow(context),
                   labelled("Local Network", {localNetworkText(context.server.status())})},
          .footer = caption(
              "Used to control apps, record dictation, share Desktop View, and reach your controller.")}}};
}

} // namespace velk
