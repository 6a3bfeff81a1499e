#include "VELK_Zarn_Host/ui/model/pages/custom_client_pages.hpp"

#include "adapter_runtime/bundle_inspection.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

using namespace form;

void appendLastError(Form& page, const ExternalAdapterManager& manager) {
    if (const auto& failure = manager.failureDetail())
        page.sections.push_back(
            {"error",
             "Last Error",
             {leading("text", Text{.text = *failure, .tint = Tint::red, .isSelectable = true})}});
}

std::set<std::string_view> techniqueNames(const std::set<ClientTechnique>& techniques) {
    std::set<std::string_view> names;
    for (const ClientTechnique technique : techniques)
        names.insert(rawValue(technique));
    return names;
}

/// The digest is the one that was on show, so the approval covers no bundle that replaces it meanwhile.
void review(const SettingsContext& context, const ClientID& id, const std::string& digest) {
    context.dialogs.confirm(
        "Give this client full trust?",
        "This client is arbitrary local code. It can read files, run commands, and control "
        "applications with your user account’s authority. It is not sandboxed or reviewed by "
        "VELK Zarn.",
        {"Approve and Enable", [&context, id, digest] { context.externalAdapters.approve(id, digest); }});
}

void confirmRemoval(const SettingsContext& context, const ClientID& id) {
    const Action remove = [&manager = context.externalAdapters, id] {
        manager.deactivate(id);
        manager.remove(id);
    };
    context.dialogs.confirm("Remove this client?", "", {"Remove", remove, Button::Role::destructive});
}

Row actionsRow(const SettingsContext& context, const ExternalAdapterRecord& record) {
    ExternalAdapterManager& manager = context.externalAdapters;
    const ClientID& id = record.id();
    Row row;
    if (record.isEnabled) {
        const Action restart = [&manager, id] {
            if (ExternalAdapter* runtime = manager.runtime(id))
                runtime->restart();
            // A bundle that has changed is refused, and the page should say why.
            manager.refreshQuietly();
        };
        const Action disable = [&manager, id] {
            manager.deactivate(id);
            manager.refresh();
        };
        row = {"enabled", {Button{"Restart", restart}, Button{"Disable", disable}}};
    } else if (record.installed.isApproved) {
        row = {"disabled", {Button{"Enable", [&manager, id] { manager.enable(id); }}}};
    } else {
        row = {"unapproved", {Button{"Review and Enable…", [&context, id, digest = record.installed.digest] {
                                         review(context, id, digest);
                                     }}}};
    }
    row.items.push_back(
        Button{"Remove…", [&context, id] { confirmRemoval(context, id); }, Button::Role::destructive});
    row.items.push_back(Spacer{});
    return row;
}

/// The status in the caption font.
Text badge(const ExternalAdapterRecord& record) {
    Text status = customClientStatus(record);
    status.style = Text::Style::caption;
    return status;
}

Form installedClientPage(const SettingsContext& context, const ExternalAdapterRecord& record) {
    const ClientManifest& client = record.installed.manifest.client;
    const Section status{.id = "status",
                         .rows = {labelled("Status", {badge(record)})},
                         .footer = record.installed.isApproved
                                       ? caption(client.subtitle)
                                       : caption("Approval is required because this bundle is new or its "
                                                 "manifest or executable changed.",
                                                 Tint::orange)};
    const Section bundle{"bundle",
                         "Bundle",
                         {labelled("Client ID", client.id.rawValue),
                          labelled("Version", record.installed.manifest.adapterVersion),
                          labelled("Techniques", text::join(techniqueNames(client.techniques), ", "))}};
    return {client.displayName, {status, bundle, {.id = "actions", .rows = {actionsRow(context, record)}}}};
}

} // namespace

Text customClientStatus(const ExternalAdapterRecord& record) {
    if (record.isEnabled)
        return secondary("Enabled");
    return record.installed.isApproved ? secondary("Disabled") : warning("Approval required");
}

Form customClientPage(const SettingsContext& context, const ClientID& id) {
    const auto* record = findBy(context.externalAdapters.records(), &ExternalAdapterRecord::id, id);
    Form page =
        record ? installedClientPage(context, *record)
               : Form{"Client", {{.rows = {leading("", secondary("This client is no longer installed."))}}}};
    appendLastError(page, context.externalAdapters);
    return page;
}

AddClientPage::AddClientPage(const SettingsContext& context)
    : context_(context),
      installations_(context.externalAdapters.changes().subscribe([this] { followInstallation(); })) {
    // It may have finished after the user had left this page.
    context.externalAdapters.clearJustInstalled();
}

Form AddClientPage::form() const {
    const Action choose = [&context = context_] {
        context.dialogs.chooseFolder(
            "Choose a .velkzarnclient Bundle", std::string(adapterBundleExtension),
            [&context](const Path& bundle) { context.externalAdapters.install(bundle); });
    };
    Form page{
        "Add Client",
        {{.rows = {leading("choose", Button{.title = "Choose Bundle…", .press = choose, .symbol = "plus"})},
          .footer = caption("Install a local .velkzarnclient bundle. VELK Zarn does not download clients or "
                            "provide a marketplace. An installed client appears beside the built-in ones and "
                            "stays inert until you approve it.")}}};
    appendLastError(page, context_.externalAdapters);
    return page;
}

void AddClientPage::followInstallation() {
    if (const auto& installed = context_.externalAdapters.justInstalled()) {
        context_.navigation.navigate({HostSection::Kind::customClient, *installed});
        context_.externalAdapters.clearJustInstalled();
    }
}

} // namespace velk
