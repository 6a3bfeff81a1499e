#include "VELK_Zarn_Host/clients/codex/desktop/slot_resolver.hpp"

#include "base/text.hpp"

#include <span>
#include <unordered_map>

namespace velk {
namespace {

using Resolution = CodexAcrylicSlotResolver::Resolution;
using Tasks = std::vector<const CodexThreadDescriptor*>;
constexpr std::size_t slotCount = CodexAcrylicSlotResolver::slotCount;

/// Pinned tasks, then those arranged by hand, then the rest as listed; each once.
Tasks inSidebarOrder(const ChatGPTSidebarState& sidebar,
                     const std::vector<CodexThreadDescriptor>& descriptors) {
    std::unordered_map<std::string_view, const CodexThreadDescriptor*> unplaced;
    for (const CodexThreadDescriptor& task : descriptors)
        unplaced.try_emplace(task.id, &task);

    Tasks ordered;
    const auto place = [&](std::string_view id) {
        if (const auto entry = unplaced.extract(id))
            ordered.push_back(entry.mapped());
    };
    std::ranges::for_each(sidebar.pinnedThreadIDs, place);
    std::ranges::for_each(sidebar.orderedThreadIDs, place);
    std::ranges::for_each(descriptors, place, &CodexThreadDescriptor::id);
    return ordered;
}

std::optional<Resolution> matchTitles(const Tasks& tasks, std::span<const std::string> titles) {
    Resolution resolution{.order = {.rowCount = std::min(titles.size(), slotCount)}};
    for (const std::string& title : titles.first(resolution.order.rowCount)) {
        Tasks namesakes;
        std::ranges::copy_if(
            tasks, std::back_inserter(namesakes), [wanted = text::trimmed(title)](const auto* task) {
                return text::contains(task->title, wanted) && text::trimmed(task->title) == wanted;
            });
        const auto unplaced = std::ranges::find_if(namesakes, [&](const auto* task) {
            return !findBy(resolution.slots, &CodexThreadDescriptor::id, task->id);
        });
        if (unplaced == namesakes.end())
            return std::nullopt;
        if (namesakes.size() > 1)
            resolution.order.ambiguousSlots.insert(resolution.slots.size());
        resolution.slots.push_back(**unplaced);
    }
    return resolution;
}

} // namespace

Resolution CodexAcrylicSlotResolver::resolveSlots(const ChatGPTSidebarState& sidebar,
                                                  const std::vector<CodexThreadDescriptor>& descriptors,
                                                  const std::optional<std::vector<std::string>>& titles) {
    const Tasks tasks = inSidebarOrder(sidebar, descriptors);
    if (titles && !titles->empty()) {
        if (auto resolution = matchTitles(tasks, *titles))
            return std::move(*resolution);
    }
    Resolution resolution;
    for (const auto* task : std::span(tasks).first(std::min(tasks.size(), slotCount)))
        resolution.slots.push_back(*task);
    return resolution;
}

} // namespace velk
