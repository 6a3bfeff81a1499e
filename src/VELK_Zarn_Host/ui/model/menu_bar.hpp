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

    static MenuBarContent of(const HostClientAdapterRegistry& registry);
    std::optional<MenuBarAttention> attention() const;
};

/// The most recent ones that are neither idle nor in an unknown state.
std::vector<ClientResource> recentMenuTasks(const ClientStateSnapshot& state, std::size_t limit);
/// A running task says for how long it has run.
std::string menuTaskTitle(const ClientResource& task, Date now);
std::string_view menuBarStatus(std::optional<MenuBarAttention> attention, bool isControllerConnected);
void openMenuTask(const HostClientAdapterRegistry& registry, const ClientID& client,
                  const std::string& taskID);

} // namespace velk
