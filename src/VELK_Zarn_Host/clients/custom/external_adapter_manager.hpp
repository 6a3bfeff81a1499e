#pragma once

#include "VELK_Zarn_Host/clients/custom/external_host_client_adapter.hpp"
#include "VELK_Zarn_Host/core/host_client_adapter_registry.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "adapter_runtime/bundle_store.hpp"
#include "platform/desktop_services.hpp"

namespace velk {

struct ExternalAdapterRecord {
    InstalledAdapter installed;
    /// Whether the client is running.
    bool isEnabled = false;

    const ClientID& id() const { return installed.id(); }

    friend bool operator==(const ExternalAdapterRecord&, const ExternalAdapterRecord&) = default;
};

/// The one owner of custom clients: it installs, approves, starts, stops and removes them, and keeps the
/// registry in step.
///
/// Operations return at once and run one after another. None throws: a failure shows in `failureDetail`.
class ExternalAdapterManager : Pinned {
public:
    /// The clients that the user wants running, which is what the next launch starts.
    static constexpr std::string_view enabledKey = "externalAdapters.enabledClientIDs";

    ExternalAdapterManager(HostContext context, DesktopServices desktop, HostClientAdapterRegistry& registry);
    ~ExternalAdapterManager();

    /// By display name.
    const std::vector<ExternalAdapterRecord>& records() const { return *records_; }
    /// Of the last operation.
    const std::optional<std::string>& failureDetail() const { return *failureDetail_; }
    const std::optional<ClientID>& justInstalled() const { return *justInstalled_; }
    void clearJustInstalled() { justInstalled_ = std::nullopt; }
    /// Null unless the client is running. Do not keep it.
    ExternalAdapter* runtime(const ClientID& id) const;
    /// Covers the states of the running clients too.
    const ChangeNotifier& changes() const { return changes_; }

    /// Lists the installed bundles, and may start those that are enabled and still approved.
    TaskHandle reload(bool startsEnabled);
    TaskHandle refresh() { return reload(false); }
    /// A refresh that the user did not ask for, and which therefore leaves `failureDetail` as it is.
    TaskHandle refreshQuietly();
    /// Stops and replaces a client with the same ID. The new one awaits approval.
    TaskHandle install(Path bundle);
    /// Approves the contents that the user has reviewed, and starts the client.
    TaskHandle approve(ClientID id, std::string digest);
    TaskHandle enable(ClientID id);
    TaskHandle deactivate(ClientID id);
    /// Deactivate the client first. Its data folder stays.
    TaskHandle remove(ClientID id);

private:
    struct ActiveClient {
        std::shared_ptr<ExternalHostClientAdapter> adapter;
        Subscription changes;
    };

    Task<> perform(Task<> operation);
    Task<> installBundle(Path bundle);
    Task<> startEnabledClients();
    Task<> enableClient(ClientID id);
    Task<> activate(InstalledAdapter installed);
    std::shared_ptr<ExternalAdapter> makeRuntime(InstalledAdapter installed, const Path& dataDirectory) const;
    void stopClient(const ClientID& id);
    /// Whether anything has changed.
    bool updateRecords(std::vector<InstalledAdapter> installed);
    std::vector<InstalledAdapter> knownAdapters() const;
    void announceCatalog();
    std::set<ClientID> enabledClients() const;
    void setEnabled(const ClientID& id, bool isEnabled);

    HostContext context_;
    DesktopServices desktop_;
    HostClientAdapterRegistry& registry_;
    AdapterBundleStore store_;
    ChangeNotifier changes_;
    Observable<std::vector<ExternalAdapterRecord>> records_{changes_};
    Observable<std::optional<std::string>> failureDetail_{changes_};
    Observable<std::optional<ClientID>> justInstalled_{changes_};
    std::map<ClientID, ActiveClient> active_;
    /// Keeps each deactivated client until its adapter has had its time to stop.
    TaskScope stopping_;
    SerialLane operations_;
};

} // namespace velk
