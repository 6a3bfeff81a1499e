#include "VELK_Zarn_Host/ui/model/settings_model.hpp"

#include "VELK_Zarn_Host/ui/model/client_presentation.hpp"
#include "VELK_Zarn_Host/ui/model/pages/client_page.hpp"
#include "VELK_Zarn_Host/ui/model/pages/custom_client_pages.hpp"
#include "VELK_Zarn_Host/ui/model/pages/diagnostics_page.hpp"
#include "VELK_Zarn_Host/ui/model/pages/pages.hpp"

namespace velk {
namespace {

using enum HostSection::Kind;

constexpr char setupKey[] = "hasCompletedHostSetup";

template <typename Page, typename... Arguments>
std::function<Form()> pageWithState(Arguments&... arguments) {
    return [page = std::make_shared<Page>(arguments...)] { return page->form(); };
}

} // namespace

SettingsModel::SettingsModel(const SettingsServices& services, Dialogs& dialogs)
    : changes_(services.loop),
      tasks_(services.loop),
      context_{services, navigation_, dialogs, tasks_, changes_, activations_, launchAtLogin_} {
    const auto notify = [this](const auto&...) { changes_.notify(); };
    for (const ChangeNotifier* service : {&services.server.changes(), &services.externalAdapters.changes(),
                                          &services.remote.changes(), &services.updater.changes()})
        services_.push_back(service->subscribe(notify));
    services_.push_back(services.transcription.onStateChange().subscribe(notify));
    makeLaunchAtLogin();
}

void SettingsModel::makeLaunchAtLogin() {
    launchAtLogin_ = std::make_unique<LaunchAtLoginController>(context_.loop, context_.loginItem);
    launchAtLoginChanges_ = launchAtLogin_->changes().subscribe([this] { changes_.notify(); });
}

std::vector<SidebarEntry> SettingsModel::sidebar() const {
    std::vector<SidebarEntry> entries{{"Overview", "square.grid.2x2", HostSection{overview}},
                                      {"Controller", "iphone", HostSection{controller}},
                                      {"Host"},
                                      {"Remote Faroam", "network", HostSection{remote}},
                                      {"Permissions", "lock.shield", HostSection{permissions}},
                                      {"Dictation", "waveform", HostSection{dictation}},
                                      {"Clients"}};
    for (const ClientID& id : context_.server.catalog().configuration().enabledClientsInOrder()) {
        const auto shown = ClientPresentation::of(id, context_.externalAdapters.records());
        if (shown.destination)
            entries.push_back({shown.title, shown.symbol, shown.destination});
    }
    entries.insert(entries.end(), {{"All Clients", "square.stack.3d.up", HostSection{allClients}},
                                   {"Add Client…", "plus", HostSection{addClient}},
                                   {"Advanced"},
                                   {"Diagnostics", "waveform.path.ecg.rectangle", HostSection{diagnostics}}});
    return entries;
}

Form SettingsModel::page() {
    if (openSection_ != navigation_.currentSection()) {
        openSection_ = navigation_.currentSection();
        page_ = open(*openSection_);
    }
    return page_();
}

void SettingsModel::closePage() {
    openSection_.reset();
    page_ = nullptr;
}

void SettingsModel::restart() {
    closePage();
    navigation_.restart();
    makeLaunchAtLogin();
}

SettingsModel::Page SettingsModel::open(const HostSection& section) {
    // Nothing announces that a bundle has changed on disk and lost its approval.
    if (section.kind == overview || section.kind == customClient || section.kind == allClients)
        context_.externalAdapters.refreshQuietly();

    switch (section.kind) {
    case overview:
        context_.launchAtLogin().refresh();
        return [this] { return overviewPage(context_); };
    case controller:
        return [this] { return controllerPage(context_); };
    case remote:
        return [this] { return remoteFaroamPage(context_.remote); };
    case permissions:
        return [this] { return permissionsPage(context_); };
    case dictation:
        return [this] { return dictationPage(context_); };
    case client:
        return pageWithState<ClientPage>(context_, section.client);
    case customClient:
        return [this, id = section.client] { return customClientPage(context_, id); };
    case allClients:
        return [this] { return allClientsPage(context_); };
    case addClient:
        return pageWithState<AddClientPage>(context_);
    case diagnostics:
        return pageWithState<DiagnosticsPage>(context_, context_.dialogs, changes_);
    }
    __builtin_unreachable();
}

bool SettingsModel::hasCompletedSetup() const {
    return context_.defaults.get<bool>(setupKey).value_or(false);
}

void SettingsModel::completeSetup() {
    context_.defaults.set(setupKey, true);
}

} // namespace velk
