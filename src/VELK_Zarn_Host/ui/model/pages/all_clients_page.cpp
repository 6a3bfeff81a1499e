#include "VELK_Zarn_Host/ui/model/client_presentation.hpp"
#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"

namespace velk {
namespace {

using namespace form;

void setEnabled(ClientCatalog& catalog, const ClientID& id, bool isEnabled) {
    ControllerClientConfiguration edited = catalog.configuration();
    edited.setEnabled(isEnabled, id);
    catalog.updateConfiguration(std::move(edited));
}

void moveClient(ClientCatalog& catalog, const ClientID& id, std::size_t destination) {
    ControllerClientConfiguration edited = catalog.configuration();
    const std::vector<ClientID> enabled = edited.enabledClientsInOrder();
    const auto source = std::ranges::find(enabled, id);
    if (source == enabled.end())
        return;
    edited.moveEnabledClients({static_cast<std::size_t>(source - enabled.begin())},
                              static_cast<std::int64_t>(destination));
    catalog.updateConfiguration(std::move(edited));
}

Row clientRow(const SettingsContext& context, const ClientID& id, bool isEnabled) {
    ClientCatalog& catalog = context.server.catalog();
    const auto shown = ClientPresentation::of(id, context.externalAdapters.records());
    Row row{id.rawValue, {Symbol{shown.symbol, Tint::accent}, Text{shown.title}, Spacer{}}};
    if (isEnabled) {
        row.items.insert(row.items.begin(), Symbol{"line.3.horizontal", Tint::tertiary, 14});
        row.move = [&catalog, id](std::size_t destination) { moveClient(catalog, id, destination); };
    }
    if (shown.destination) {
        row.items.push_back(Button{.title = "Open",
                                   .press = context.opens(*shown.destination),
                                   .role = Button::Role::link,
                                   .label = "Open " + shown.title});
    }
    row.items.push_back(Switch{"Enable " + shown.title, isEnabled,
                               [&catalog, id](bool isOn) { setEnabled(catalog, id, isOn); }});
    return row;
}

} // namespace

Form allClientsPage(const SettingsContext& context) {
    const ControllerClientConfiguration& configuration = context.server.catalog().configuration();
    Section enabled{
        .id = "enabled",
        .header = "Enabled",
        .footer = caption("Drag to reorder. The order sets how the board cycles between clients, on this "
                          "Mac and on every paired iPhone.")};
    for (const ClientID& id : configuration.enabledClientsInOrder())
        enabled.rows.push_back(clientRow(context, id, true));
    if (enabled.rows.empty())
        enabled.rows.push_back(
            leading("", secondary("No clients are enabled. The board stays in local mode.")));

    Section disabled{"disabled", "Disabled"};
    for (const ClientID& id : configuration.disabledClientsInOrder())
        disabled.rows.push_back(clientRow(context, id, false));

    Form page{"All Clients", {enabled}};
    if (!disabled.rows.empty())
        page.sections.push_back(disabled);
    return page;
}

} // namespace velk
