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

MenuBarTasks::MenuBarTasks(const HostClientAdapterRegistry& registry)
    : registry_(registry),
      states_(registry.onState().subscribe(
          [this](const ClientStateSnapshot& state, const ClientManifest& manifest) {
              tasks_[manifest.id] = recentMenuTasks(state, tasksPerClient);
          })),
      removals_(registry.onRemoval().subscribe([this](const ClientID& client) { tasks_.erase(client); })) {}

MenuBarContent MenuBarTasks::content() {
    MenuBarContent content;
    for (const auto& [id, adapter] : registry_.adapters()) {
        if (listsApplications(adapter->manifest()))
            continue;
        auto found = tasks_.find(id);
        if (found == tasks_.end())
            found = tasks_.emplace(id, recentMenuTasks(adapter->state(), tasksPerClient)).first;
        if (!found->second.empty())
            content.clients.push_back({id, adapter->manifest().displayName, found->second});
    }
    std::ranges::stable_sort(content.clients, text::collatesBefore, &MenuBarContent::Client::title);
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
    // By index, then by place in the list: only the first few are copied.
    std::vector<std::pair<std::int64_t, std::size_t>> ranks;
    for (std::size_t place = 0; place < state.resources.size(); ++place) {
        const ClientResource& task = state.resources[place];
        if (const auto index = recentIndex(task); index && task.phase != idle && task.phase != unknown)
            ranks.emplace_back(*index, place);
    }
    const auto last = ranks.begin() + static_cast<std::ptrdiff_t>(std::min(ranks.size(), limit));
    std::ranges::partial_sort(ranks, last);
    std::vector<ClientResource> tasks;
    for (auto rank = ranks.begin(); rank != last; ++rank)
        tasks.push_back(state.resources[rank->second]);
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
