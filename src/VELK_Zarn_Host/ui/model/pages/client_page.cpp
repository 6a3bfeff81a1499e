#include "VELK_Zarn_Host/ui/model/pages/client_page.hpp"

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "VELK_Zarn_Host/ui/model/client_presentation.hpp"
#include "VELK_Zarn_Host/ui/model/privacy_settings.hpp"
#include "VELK_Zarn_Host/ui/model/version_texts.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace form;

struct ClientFacts {
    std::string_view id;
    /// Empty for the Mac, which is no application.
    std::string_view bundleIdentifier;
    const char* setupFooter;
};

constexpr ClientFacts clientFacts[] = {
    {"mac", "",
     "Accessibility enables Return, window movement, and joystick control. App and audio controls remain "
     "available without it."},
    {"codex", codexBundleIdentifier,
     "Accessibility and the listed Codex shortcuts are required before those controls can work."},
    {"claude", "com.anthropic.claudefordesktop",
     "Claude Desktop cannot be controlled until Accessibility is granted."},
    {"cursor", "com.todesktop.230313mzl4w4u92",
     "Cursor task controls and dictation cannot send input until Accessibility is granted."}};

const ClientFacts& factsOf(const ClientID& client) {
    return *findBy(clientFacts, &ClientFacts::id, client.rawValue);
}

void installCodexShortcuts(const SettingsContext& context) {
    ObservabilityEvent event{.name = ObservabilityEventName::techniqueCompleted,
                             .domain = ObservabilityDomain::codex,
                             .stage = ObservabilityStage::client,
                             .technique = ObservabilityTechnique::keyboard};
    try {
        if (!context.codexShortcuts.ensureRealtimeVoiceBinding(/*reclaims=*/true).unavailable.empty()) {
            event.severity = ObservabilitySeverity::warning;
            event.failureCode = "shortcut.commandUnavailable";
        }
    } catch (const Error&) {
        event.severity = ObservabilitySeverity::error;
        event.failureCode = "shortcut.installFailed";
    }
    event.outcome = event.failureCode ? ObservabilityOutcome::failed : ObservabilityOutcome::succeeded;
    context.observability.record(std::move(event));
    context.changes.notify();
}

void confirmRestart(const SettingsContext& context) {
    context.dialogs.confirm(
        "Restart Codex?", "ChatGPT will quit and reopen so the new shortcuts take effect.",
        {"Restart Codex", [&] { context.tasks.spawn(relaunchCodexApplication(context.workspace)); }});
}

Section statusSection(const ClientID& client, const ClientReadiness& readiness) {
    Section section{.id = "status",
                    .rows = {labelled("Status", {readiness.badge()})},
                    .footer = caption(readiness.detail)};
    if (client == ClientID::mac) {
        section.footer.text =
            readiness.needs.accessibilityMissing
                ? "App and audio controls are available; keyboard and window controls need Accessibility."
                : "Available whenever a controller is paired.";
    }
    return section;
}

Section setupSection(const SettingsContext& context, const ClientID& client, const ClientSetupNeeds& needs) {
    Section section{.id = "setup",
                    .header = "Setup",
                    .footer = caption(
                        needs.restartRequired
                            ? "Codex reads the Voice shortcut when it launches. Restart once to finish setup."
                            : factsOf(client).setupFooter)};
    const Button setUp{"Set Up", [&] { installCodexShortcuts(context); }};
    if (needs.accessibilityMissing)
        section.rows.push_back(accessibilityRow(context));
    if (needs.realtimeVoiceMissing)
        section.rows.push_back(labelled("Voice chat", {warning("Not set up"), setUp}));
    else if (needs.restartRequired)
        section.rows.push_back(
            labelled("Voice chat",
                     {warning("Restart required"), Button{"Restart…", [&] { confirmRestart(context); }}}));
    if (needs.missingShortcutCount > 0)
        section.rows.push_back(labelled(
            "Codex shortcuts", {warning(fmt::format("{} missing", needs.missingShortcutCount)), setUp}));
    return section;
}

} // namespace

ClientReadiness ClientReadiness::current(const SettingsContext& context, const ClientID& client) {
    ClientReadiness readiness{
        .needs = {.accessibilityMissing = !context.server.permissions().accessibilityGranted}};
    if (const auto adapter = context.server.routing().clients.find(client)) {
        const ClientStateSnapshot state = adapter->state();
        readiness.detail = state.detail;
        if (context.server.status().phase != HostLinkStatus::Phase::stopped)
            readiness.service = state.serviceAvailability();
    }
    if (client == ClientID::codex) {
        auto shortcuts = context.codexShortcuts.realtimeVoiceShortcutStatus();
        readiness.needs.realtimeVoiceMissing =
            shortcuts.unusable.erase(std::string(CodexKeyboardShortcutController::voiceCommand)) > 0;
        readiness.needs.missingShortcutCount = shortcuts.unusable.size();
        readiness.needs.restartRequired = shortcuts.needsRestart;
    }
    return readiness;
}

Text ClientReadiness::availability() const {
    switch (service) {
    case ClientServiceAvailability::starting:
        return warning("Starting");
    case ClientServiceAvailability::unavailable:
        return warning("Unavailable");
    case ClientServiceAvailability::permissionRequired:
        return warning("Accessibility required");
    case ClientServiceAvailability::authenticationRequired:
        return warning("Sign-in required");
    case ClientServiceAvailability::incompatible:
        return warning("Update required");
    case ClientServiceAvailability::failed:
        return warning("Failed");
    case ClientServiceAvailability::ready:
        break;
    }
    if (needs.accessibilityMissing)
        return warning("Accessibility required");
    if (needs.restartRequired)
        return warning("Restart required");
    return needs == ClientSetupNeeds{} ? secondary("Ready") : warning("Setup required");
}

Text ClientReadiness::badge() const {
    Text text = availability();
    text.style = Text::Style::caption;
    return text;
}

ClientPage::ClientPage(const SettingsContext& context, ClientID client)
    : context_(context), client_(std::move(client)) {
    if (client_ == ClientID::mac)
        return;
    launches_ = context.workspace.runningApplicationsChanged().subscribe([this] { findApplication(); });
    // An update installed while the window was in the background starts and ends no application.
    activations_ = context.activations.subscribe([this] { findApplication(); });
    findApplication();
}

void ClientPage::findApplication() {
    const std::string bundleIdentifier(factsOf(client_).bundleIdentifier);
    application_ = context_.workspace.installedApplication(bundleIdentifier);
    // That was the last reading, which may be older than the start or the change that made us look.
    finding_.replace([this, bundleIdentifier]() -> Task<> {
        co_await context_.workspace.installedApplicationsRead();
        application_ = context_.workspace.installedApplication(bundleIdentifier);
    });
}

Form ClientPage::form() const {
    const auto readiness = ClientReadiness::current(context_, client_);
    Form page{ClientPresentation::of(client_, {}).title, {statusSection(client_, readiness)}};
    if (client_ != ClientID::mac)
        page.sections.push_back(versionsSection());
    if (readiness.needs != ClientSetupNeeds{})
        page.sections.push_back(setupSection(context_, client_, readiness.needs));
    return page;
}

Section ClientPage::versionsSection() const {
    const auto manifest = context_.server.catalog().manifest(client_);
    const auto tested = manifest ? manifest->testedConfiguration : std::nullopt;
    return {"versions",
            "Versions",
            {labelled("Installed version", installedVersionText(*application_)),
             labelled("Tested with", testedDesktopVersionText(tested)),
             labelled("Tested using Host", testedHostVersionText(tested)),
             labelled("Tested on", testedDateText(tested))}};
}

} // namespace velk
