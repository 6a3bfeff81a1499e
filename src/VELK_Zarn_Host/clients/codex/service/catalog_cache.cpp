#include "VELK_Zarn_Host/clients/codex/service/catalog_cache.hpp"

namespace velk {
namespace {

using Slots = std::vector<CodexThreadDescriptor>;

constexpr std::string_view cacheKey = "codex.taskCatalogCache.v1";

} // namespace

void storeTaskCatalogCache(UserDefaults& defaults, const Slots& slots) {
    if (!slots.empty())
        defaults.setEncoded(cacheKey, slots);
}

Slots restoreTaskCatalogCache(const UserDefaults& defaults) {
    Slots slots;
    for (CodexThreadDescriptor& task : defaults.getEncoded<Slots>(cacheKey).value_or(Slots{})) {
        task.phase = CodexThreadPhase::notLoaded;
        task.latestTurnID.reset();
        if (!task.id.empty() && !findBy(slots, &CodexThreadDescriptor::id, task.id))
            slots.push_back(std::move(task));
    }
    return slots;
}

} // namespace velk
