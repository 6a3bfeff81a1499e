#include "VELK_Zarn_Host/ui/model/menu_bar.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using enum ClientResourcePhase;

constexpr std::size_t tasksPerClient = 6;

bool listsApplications(const ClientManifest& manifest) {
    const auto* layout = lookUp(manifest.presentationMetadata, ClientPresentationMetadataKey::resourceLayout);
    return layout && layout->string() == rawValue(ClientResourceLayout::rankedApplications);
}

std::optional<std::int64_t> recentIndex(const ClientResource& task) {
    const auto* index = lookUp(task.metadata, ClientResourceMetadataKey::taskRecentIndex);
    return index ? text::parseSignedInteger(*index) : std::nullopt;
}

} // namespace

MenuBarContent MenuBarContent::of(const HostClientAdapterRegistry& registry) {
    MenuBarContent content;
    for (const auto& [id, adapter] : registry.adapters()) {
        if (listsApplications(adapter->manifest()))
            continue;
        if (auto tasks = recentMenuTasks(adapter->state(), tasksPerClient); !tasks.empty())
            content.clients.push_back({id, adapter->manifest().displayName, std::move(tasks)});
    }
    std::ranges::stable_sort(content.clients, text::collatesBefore, &Client::title);
    return content;
}

std::optional<MenuBarAttention> MenuBarContent::attention() const {
    const auto hasTask = [this](ClientResourcePhase phase) {
        return std::ranges::any_of(clients, [=](const Client& client) {
            return findBy(client.tasks, &ClientResource::phase, phase) != nullptr;
        });
    };
    if (hasTask(failed))
        return MenuBarAttention::failed;
    if (hasTask(waitingForApproval) || hasTask(waitingForInput))
        return MenuBarAttention::needsAttention;
    return std::nullopt;
}

std::vector<ClientResource> recentMenuTasks(const ClientStateSnapshot& state, std::size_t limit) {
    std::vector<ClientResource> tasks;
    for (const ClientResource& task : state.resources) {
        if (task.phase != idle && task.phase != unknown && recentIndex(task))
            tasks.push_back(task);
    }
    std::ranges::stable_sort(tasks, {}, recentIndex);
    tasks.resize(std::min(tasks.size(), limit));
    return tasks;
}

std::string menuTaskTitle(const ClientResource& task, Date now) {
    const auto minutes = saturatingCast<std::int64_t>(now.secondsSince(task.updatedAt) / 60);
    if (task.phase != active || minutes < 1)
        return task.title;
    return minutes < 60 ? fmt::format("{} ({}m)", task.title, minutes)
                        : fmt::format("{} ({}h {}m)", task.title, minutes / 60, minutes % 60);
}

std::string_view menuBarStatus(std::optional<MenuBarAttention> attention, bool isControllerConnected) {
    if (attention)
        return attention == MenuBarAttention::failed ? "A task failed" : "A task needs your attention";
    return isControllerConnected ? "Connected" : "No controller connected";
}

void openMenuTask(const HostClientAdapterRegistry& registry, const ClientID& client,
                  const std::string& taskID) {
    if (const auto adapter = registry.find(client)) {
        adapter->execute({.clientID = client,
                          .behaviorID = "resource.open",
                          .targetID = taskID,
                          .interaction = ClientInteraction::activate()},
                         UUID::random());
    }
}

} // namespace velk
