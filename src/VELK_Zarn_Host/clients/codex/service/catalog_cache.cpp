#include "VELK_Zarn_Host/clients/codex/service/catalog_cache.hpp"

#include "VELK_Zarn_Host/clients/codex/desktop/slot_resolver.hpp"

#include <set>

namespace velk {
namespace {

using Slots = std::vector<CodexThreadDescriptor>;

constexpr std::string_view cacheKey = "codex.taskCatalogCache.v1";
constexpr std::size_t mostRestored = 2 * CodexAcrylicSlotResolver::slotCount;

} // namespace

void storeTaskCatalogCache(UserDefaults& defaults, const Slots& slots) {
    if (!slots.empty())
        defaults.setEncoded(cacheKey, slots);
}

Slots restoreTaskCatalogCache(const UserDefaults& defaults) {
    Slots slots;
    std::set<std::string, std::less<>> ids;
    for (CodexThreadDescriptor& task : defaults.getEncoded<Slots>(cacheKey).value_or(Slots{})) {
        // No more than the host stores: the keys and the recent tasks beside them.
        if (slots.size() == mostRestored)
            break;
        task.phase = CodexThreadPhase::notLoaded;
        task.latestTurnID.reset();
        if (!task.id.empty() && ids.insert(task.id).second)
            slots.push_back(std::move(task));
    }
    return slots;
}

} // namespace velk
