#include "VELK_Zarn_Host/ui/model/formatting.hpp"
#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"
#include "wire/policies.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace form;
using Phase = PairingAvailability::Phase;

constexpr char storeURLKey[] = "VELKControllerStoreURL";

Section controllersSection(HostServer& server) {
    Section section{"controllers", "Controller"};
    for (const PairedController& controller : server.pairedControllers()) {
        section.rows.push_back(labelled(
            controller.name, {secondary(controller.isConnected ? "Connected" : "Not connected"),
                              Button{.title = "Forget",
                                     .press = [&server, id = controller.id] { server.forgetController(id); },
                                     .role = Button::Role::destructive,
                                     .label = "Forget " + controller.name}}));
        section.rows.back().id = controller.id;
    }
    if (server.pairing().availability().phase == Phase::atCapacity)
        section.footer = caption(fmt::format("Maximum of {} controllers paired.",
                                             ControllerPairingPolicy::maximumPairedControllers));
    if (section.rows.empty())
        section.rows.push_back(leading("", secondary("No controllers paired")));
    return section;
}

Section pairingSection(HostServer& server, Date now) {
    const PairingAvailability availability = server.pairing().availability();
    Section section{"pairing", "Pair a controller"};
    if (availability.expiresAt) {
        section.rows = {centred("code", pairingCodeText(server.pairing().code())),
                        labelled("Expires in", countdownText(availability.expiresAt->secondsSince(now)))};
        section.footer = caption(fmt::format("Open Hosts in VELK Zarn, select {}, then enter this code.",
                                             server.identity().helperName));
    } else {
        section.footer = caption(availability.phase == Phase::lockedOut
                                     ? "Too many incorrect codes. Generate a new one to try again."
                                     : "That code expired. Codes last five minutes.");
    }
    section.rows.push_back(
        leading("generate", Button{"Generate new code", [&] { server.generatePairingCode(); }}));
    return section;
}

Task<> openStore(const SettingsContext& context, std::string url) {
    if (!co_await context.workspace.openURL(url))
        context.dialogs.alert("The store page could not be opened.", url);
}

Section softwareUpdateSection(const SettingsContext& context, const ControllerCompatibilityIssue& issue) {
    const bool isHost = issue.target == ControllerUpdateTarget::host;
    Section section{
        "update",
        "Software Update",
        {labelled("Status", {warning(isHost ? "Host update required" : "iPhone update required")}),
         labelled("This Mac", "VELK Zarn Host " + hostVersionText(context.info)),
         labelled("Paired iPhone", issue.remoteSoftware ? "VELK Zarn " + issue.remoteSoftware->displayString()
                                                        : "Version unavailable")},
        caption(isHost
                    ? "The iPhone is current. Update this Mac app to reconnect. Pairing will remain intact."
                    : "This Mac app is current. Update the paired iPhone to reconnect. Pairing will remain "
                      "intact.")};

    const auto offer = [&](std::string title, Action press) {
        section.rows.push_back(
            centred("update", Button{std::move(title), std::move(press), Button::Role::prominent}));
    };
    if (isHost)
        offer("Update VELK Zarn Host…", [&] { context.updater.checkForUpdates(); });
    else if (const auto url = configuredURL(context.info[storeURLKey]))
        offer("Update VELK Zarn on iPhone",
              [&context, url] { context.tasks.spawn(openStore(context, *url)); });
    return section;
}

} // namespace

Text pairingCodeText(std::string_view code) {
    return {.text = formattedPairingCode(code), .style = Text::Style::code, .isSelectable = true};
}

Form controllerPage(const SettingsContext& context) {
    HostServer& server = context.server;
    Form page{"Controller", {controllersSection(server)}};
    if (const auto& issue = server.compatibilityIssue())
        page.sections.push_back(softwareUpdateSection(context, *issue));
    else if (server.pairing().availability().phase != Phase::atCapacity)
        page.sections.push_back(pairingSection(server, context.loop.date()));
    return page;
}

} // namespace velk
