#pragma once

#include "VELK_Zarn_Host/core/host_client_adapter_registry.hpp"

namespace velk {

enum class MenuBarAttention { failed, needsAttention };

/// The recent tasks that the tray's menu lists, and that its icon sums up.
struct MenuBarContent {
    struct Client {
        ClientID id;
        std::string title;
        /// Never empty.
        std::vector<ClientResource> tasks;
    };

    std::vector<Client> clients;

    std::optional<MenuBarAttention> attention() const;
};

/// Each client's recent tasks, worked out once when it publishes: a client may hold thousands of tasks, and
/// the tray looks at all of them whenever any client changes.
class MenuBarTasks : Pinned {
public:
    explicit MenuBarTasks(const HostClientAdapterRegistry& registry);

    MenuBarContent content();

private:
    const HostClientAdapterRegistry& registry_;
    /// By client, of those that have been looked at or have published since they were added.
    std::map<ClientID, std::vector<ClientResource>> tasks_;
    Subscription states_;
    Subscription removals_;
};

/// The most recent ones that are neither idle nor in an unknown state.
std::vector<ClientResource> recentMenuTasks(const ClientStateSnapshot& state, std::size_t limit);
/// A running task says for how long it has run.
std::string menuTaskTitle(const ClientResource& task, Date now);
std::string_view menuBarStatus(std::optional<MenuBarAttention> attention, bool isControllerConnected);
void openMenuTask(const HostClientAdapterRegistry& registry, const ClientID& client,
                  const std::string& taskID);

} // namespace velk
