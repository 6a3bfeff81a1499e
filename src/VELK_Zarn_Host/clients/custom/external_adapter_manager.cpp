#include "VELK_Zarn_Host/clients/custom/external_adapter_manager.hpp"

#include "adapter_runtime/technique_broker.hpp"

namespace velk {

ExternalAdapterManager::ExternalAdapterManager(HostContext context, DesktopServices desktop,
                                               HostClientAdapterRegistry& registry)
    : context_(context),
      desktop_(desktop),
      registry_(registry),
      store_(context.loop, AdapterBundleStore::defaultRootURL(context.paths)),
      changes_(context.loop),
      stopping_(context.loop),
      operations_(context.loop, {.count = 256, .bytes = 0}) {}

ExternalAdapterManager::~ExternalAdapterManager() {
    for (const auto& [id, client] : active_)
        registry_.remove(id);
}

ExternalAdapter* ExternalAdapterManager::runtime(const ClientID& id) const {
    const ActiveClient* client = lookUp(active_, id);
    return client ? &client->adapter->runtime() : nullptr;
}

TaskHandle ExternalAdapterManager::reload(bool startsEnabled) {
    return operations_.enqueue(perform(makeTask([this, startsEnabled]() -> Task<> {
        if (startsEnabled)
            co_await startEnabledClients();
    })));
}

TaskHandle ExternalAdapterManager::refreshQuietly() {
    return operations_.enqueue([this]() -> Task<> {
        try {
            if (updateRecords(std::move((co_await store_.list()).adapters)))
                announceCatalog();
        } catch (const Error&) {
            // The next operation runs into it too, and reports it.
        }
    });
}

TaskHandle ExternalAdapterManager::install(Path bundle) {
    return operations_.enqueue(perform(installBundle(std::move(bundle))));
}

TaskHandle ExternalAdapterManager::approve(ClientID id, std::string digest) {
    return operations_.enqueue(perform(makeTask([this, id, digest]() -> Task<> {
        const InstalledAdapter approved = co_await store_.approve(id, digest);
        // A runtime launches only the contents that it was made for.
        if (const auto* running = runtime(id); running && running->installed().digest != digest)
            stopClient(id);
        co_await activate(approved);
    })));
}

TaskHandle ExternalAdapterManager::enable(ClientID id) {
    return operations_.enqueue(perform(enableClient(std::move(id))));
}

TaskHandle ExternalAdapterManager::deactivate(ClientID id) {
    return operations_.enqueue([this, id]() -> Task<> {
        stopClient(id);
        if (updateRecords(knownAdapters()))
            announceCatalog();
        co_return;
    });
}

TaskHandle ExternalAdapterManager::remove(ClientID id) {
    return operations_.enqueue(perform(store_.uninstall(std::move(id))));
}

/// An operation that fails may have done part of its work, so the records are brought up to date either way.
Task<> ExternalAdapterManager::perform(Task<> operation) {
    std::optional<std::string> failure;
    try {
        co_await operation;
    } catch (const Error& error) {
        failure = error.what();
    }

    std::vector<InstalledAdapter> installed = knownAdapters();
    try {
        AdapterBundleListing listing = co_await store_.list();
        installed = std::move(listing.adapters);
        failure = failure ? failure : listing.failure();
    } catch (const Error& error) {
        failure = failure.value_or(error.what());
    }

    failureDetail_ = failure;
    if (updateRecords(std::move(installed)) || !failure)
        announceCatalog();
}

Task<> ExternalAdapterManager::startEnabledClients() {
    const AdapterBundleListing listing = co_await store_.list();
    const std::set<ClientID> enabled = enabledClients();
    std::set<ClientID> kept;
    // One that cannot start keeps none of the others from starting, and is tried again at the next launch.
    std::exception_ptr failure;
    for (const InstalledAdapter& adapter : listing.adapters) {
        if (adapter.isApproved && enabled.contains(adapter.id())) {
            try {
                co_await activate(adapter);
            } catch (const Error&) {
                failure = failure ? failure : std::current_exception();
            }
            kept.insert(adapter.id());
        }
    }
    // Mended, it starts again, as long as its approval holds.
    for (const AdapterBundleListing::Broken& bundle : listing.broken) {
        if (enabled.contains(bundle.id()))
            kept.insert(bundle.id());
    }
    if (kept != enabled)
        context_.defaults.set(enabledKey, kept);
    if (failure)
        std::rethrow_exception(failure);
}

Task<> ExternalAdapterManager::installBundle(Path bundle) {
    const ClientID id = (co_await store_.inspect(bundle)).id();
    stopClient(id);
    co_await store_.install(bundle);
    // Whoever hears of the new client finds its record.
    updateRecords(std::move((co_await store_.list()).adapters));
    justInstalled_ = id;
}

Task<> ExternalAdapterManager::enableClient(ClientID id) {
    const std::vector<InstalledAdapter> installed = (co_await store_.list()).adapters;
    const InstalledAdapter* adapter = findBy(installed, &InstalledAdapter::id, id);
    if (!adapter)
        throw AdapterBundleStoreError(AdapterBundleStoreFailure::notInstalled);
    co_await activate(*adapter);
}

Task<> ExternalAdapterManager::activate(InstalledAdapter installed) {
    if (!installed.isApproved)
        throw AdapterProcessError(AdapterProcessFailure::notApproved);
    const ClientID id = installed.id();
    if (active_.contains(id))
        co_return;

    const Path dataDirectory = co_await store_.dataDirectory(id);
    const auto adapter =
        std::make_shared<ExternalHostClientAdapter>(makeRuntime(std::move(installed), dataDirectory));
    if (!registry_.add(adapter))
        throw AdapterBundleStoreError(AdapterBundleStoreFailure::duplicateClient);
    active_[id] = {adapter, adapter->runtime().changes().subscribe([this] { changes_.notify(); })};
    setEnabled(id, true);
    adapter->start();
}

std::shared_ptr<ExternalAdapter> ExternalAdapterManager::makeRuntime(InstalledAdapter installed,
                                                                     const Path& dataDirectory) const {
    auto broker = std::make_shared<TechniqueBroker>(context_.loop, desktop_, context_.children,
                                                    installed.manifest.client.techniques,
                                                    dataDirectory / "Hook Inboxes");
    return std::make_shared<ExternalAdapter>(context_.loop, std::move(installed),
                                             AdapterProcess::Folders{dataDirectory, context_.paths.temporary},
                                             std::move(broker));
}

void ExternalAdapterManager::stopClient(const ClientID& id) {
    setEnabled(id, false);
    const auto client = active_.extract(id);
    if (!client)
        return;
    registry_.remove(id);
    client.mapped().adapter->stop();
    stopping_.spawn([adapter = client.mapped().adapter] { return adapter->runtime().settled(); });
}

bool ExternalAdapterManager::updateRecords(std::vector<InstalledAdapter> installed) {
    std::vector<ExternalAdapterRecord> records;
    for (InstalledAdapter& adapter : installed) {
        const bool isEnabled = active_.contains(adapter.id());
        records.push_back({std::move(adapter), isEnabled});
    }
    const bool hasChanged = records != *records_;
    records_ = std::move(records);
    return hasChanged;
}

std::vector<InstalledAdapter> ExternalAdapterManager::knownAdapters() const {
    std::vector<InstalledAdapter> installed;
    for (const ExternalAdapterRecord& record : *records_)
        installed.push_back(record.installed);
    return installed;
}

void ExternalAdapterManager::announceCatalog() {
    std::vector<ClientManifest> manifests;
    for (const ExternalAdapterRecord& record : *records_)
        manifests.push_back(record.installed.manifest.client);
    registry_.setInstalledManifests(std::move(manifests));
}

std::set<ClientID> ExternalAdapterManager::enabledClients() const {
    return context_.defaults.get<std::set<ClientID>>(enabledKey).value_or(std::set<ClientID>{});
}

void ExternalAdapterManager::setEnabled(const ClientID& id, bool isEnabled) {
    std::set<ClientID> enabled = enabledClients();
    if (isEnabled)
        enabled.insert(id);
    else
        enabled.erase(id);
    context_.defaults.set(enabledKey, enabled);
}

} // namespace velk
