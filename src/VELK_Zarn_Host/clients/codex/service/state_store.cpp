#include "VELK_Zarn_Host/clients/codex/service/state_store.hpp"

namespace velk {
namespace {

CodexStateSnapshot comparisonForm(CodexStateSnapshot snapshot) {
    for (CodexThreadDescriptor& task : snapshot.agentSlots)
        task.updatedAt = {};
    return snapshot;
}

} // namespace

std::optional<CodexThreadDescriptor> CodexStateStore::slot(const std::optional<std::string>& threadID) const {
    const auto* task =
        threadID ? findBy(snapshot_.agentSlots, &CodexThreadDescriptor::id, *threadID) : nullptr;
    return task ? std::optional(*task) : std::nullopt;
}

void CodexStateStore::publishIfChanged(CodexStateSnapshot next) {
    if (comparisonForm(next) == comparisonForm(snapshot_))
        return;
    ++next.sequence;
    snapshot_ = next;
    onSnapshot_.emit(next);
}

std::vector<std::string> threadIDsOf(const std::vector<CodexThreadDescriptor>& tasks) {
    std::vector<std::string> ids;
    std::ranges::transform(tasks, std::back_inserter(ids), &CodexThreadDescriptor::id);
    return ids;
}

} // namespace velk
