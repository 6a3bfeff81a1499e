#include "VELK_Zarn_Host/ui/model/client_presentation.hpp"
#include "VELK_Zarn_Host/ui/model/formatting.hpp"
#include "VELK_Zarn_Host/ui/model/pages/client_page.hpp"
#include "VELK_Zarn_Host/ui/model/pages/custom_client_pages.hpp"
#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"
#include "VELK_Zarn_Host/ui/model/privacy_settings.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace form;
using Kind = HostSection::Kind;

Text linkStatusText(const HostLinkStatus& status) {
    // In the order of the phases.
    constexpr std::pair<const char*, Tint> texts[] = {
        {"Stopped", Tint::orange},     {"Waiting", Tint::secondary},     {"Failed", Tint::red},
        {"Starting", Tint::secondary}, {"Available", Tint::green},       {"Authenticating", Tint::secondary},
        {"Connected", Tint::green},    {"Update Required", Tint::orange}};
    const auto [text, tint] = texts[static_cast<std::size_t>(status.phase)];
    return {.text = text, .tint = tint, .caption = status.reason};
}

Text dictationText(MicrophonePermission microphone, TranscriptionPhase phase) {
    if (microphone == MicrophonePermission::denied || microphone == MicrophonePermission::restricted)
        return warning("Microphone denied");
    switch (phase) {
    case TranscriptionPhase::unavailable:
        return warning("Unavailable");
    case TranscriptionPhase::modelMissing:
        return warning("Model not downloaded");
    case TranscriptionPhase::failed:
        return warning("Failed");
    default:
        return secondary("Ready");
    }
}

Section connectionSection(const SettingsContext& context) {
    const HostServer& server = context.server;
    Section section{
        "connection",
        "Connection",
        {labelled("Status", {linkStatusText(server.status())}),
         statusRow("Controller", secondary(server.pairingSummary()), context.opens({Kind::controller})),
         statusRow("Remote Faroam", remoteStatusText(context.remote.status()),
                   context.opens({Kind::remote}))}};
    if (const auto& issue = server.compatibilityIssue())
        section.footer = caption(fmt::format("Update {}. Pairing is kept.", productName(issue->target)));
    return section;
}

Section hostSection(const SettingsContext& context) {
    const HostPermissions& permissions = context.server.permissions();
    const Action openPermissions = context.opens({Kind::permissions});
    return {"host",
            "Host",
            {statusRow("Accessibility", grantText(permissions.accessibilityGranted), openPermissions),
             statusRow("Screen Recording", grantText(permissions.screenRecordingGranted), openPermissions),
             statusRow("Dictation",
                       dictationText(permissions.microphonePermission, context.transcription.state().phase),
                       context.opens({Kind::dictation}))}};
}

Section clientsSection(const SettingsContext& context) {
    Section section{"clients", "Clients"};
    const auto& installed = context.externalAdapters.records();
    const auto add = [&](const ClientID& id, Text status) {
        const auto shown = ClientPresentation::of(id, installed);
        section.rows.push_back(statusRow(shown.title, std::move(status), context.opens(*shown.destination)));
        section.rows.back().id = id.rawValue;
    };
    for (const ClientID& id : ClientID::allCases())
        add(id, ClientReadiness::current(context, id).availability());
    for (const ExternalAdapterRecord& record : installed)
        add(record.id(), customClientStatus(record));
    // Alone in its row, the button takes the row's whole width.
    section.rows.push_back({"",
                            {Button{.title = "Add Client…",
                                    .press = context.opens({Kind::addClient}),
                                    .role = Button::Role::link,
                                    .symbol = "plus",
                                    .label = "Add Client"}}});
    return section;
}

Section startupSection(const SettingsContext& context) {
    const LaunchAtLoginController& launchAtLogin = context.launchAtLogin();
    Section section{"startup",
                    "Startup",
                    {openAtLoginRow(context)},
                    caption("VELK Zarn Host has to be running for your iPhone to reach this Mac.")};
    if (launchAtLogin.requiresApproval()) {
        section.rows.push_back(
            leading("approve", Button{"Open Login Items", [&] { context.launchAtLogin().openSettings(); }}));
        section.footer = caption("Allow VELK Zarn Host under Login Items in System Settings.");
    }
    if (const auto& error = launchAtLogin.errorMessage())
        section.footer = caption(*error, Tint::orange);
    return section;
}

Section updatesSection(HostUpdateManager& updater, const AppInfo& info) {
    const bool isConfigured = updater.isConfigured();
    Section section{
        "updates",
        "Updates",
        {labelled("Current Version", hostVersionText(info)),
         toggle({"Automatically Check for Updates", updater.automaticChecksEnabled(),
                 [&](bool isOn) { updater.setAutomaticChecksEnabled(isOn); }, isConfigured}),
         leading("check", Button{.title = "Check for Updates…",
                                 .press = [&] { updater.checkForUpdates(); },
                                 .isEnabled = isConfigured})},
        caption(isConfigured
                    ? "Checks at most once a day. Installation and restart always require confirmation."
                    : "Update checks are unavailable in this build.")};

    using enum HostUpdateManager::Status::Phase;
    if (updater.status().phase == current)
        section.rows.push_back(labelled("Update Status", "Up to date"));
    else if (updater.status().phase == available)
        section.rows.push_back(labelled("Update Available", updater.status().version));
    return section;
}

} // namespace

// The controller is looked up when the switch is used: the one the row was made with may have gone with the
// window's content.
Row openAtLoginRow(const SettingsContext& context) {
    return toggle({"Open at Login", context.launchAtLogin().isEnabled(),
                   [&](bool isOn) { context.launchAtLogin().setEnabled(isOn); }});
}

Form overviewPage(const SettingsContext& context) {
    return {.title = "Overview",
            .sections = {connectionSection(context), hostSection(context), clientsSection(context),
                         startupSection(context), updatesSection(context.updater, context.info)},
            .applicationName = hostDisplayName(context.info)};
}

} // namespace velk
