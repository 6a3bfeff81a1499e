#include "VELK_Zarn_Host/clients/codex/service/selection.hpp"

namespace velk {
namespace {

constexpr std::string_view selectionKey = "codex.selectedThreadID";
constexpr std::string_view draftKey = "codex.pendingNewTaskDraft";
constexpr std::string_view obsoleteKey = "codex.pendingNewThreadID";

bool isDraftStored(const UserDefaults& defaults) {
    return defaults.get<bool>(draftKey).value_or(false);
}

std::optional<std::string> preferredOrFirst(const std::optional<std::string>& preferred,
                                            const std::vector<CodexThreadDescriptor>& slots) {
    if (slots.empty())
        return std::nullopt;
    return preferred && findBy(slots, &CodexThreadDescriptor::id, *preferred) ? preferred : slots.front().id;
}

} // namespace

CodexSelection::CodexSelection(CodexServiceContext context)
    : context_(context), pendingNewTaskDraft_(isDraftStored(context.defaults)) {
    context.defaults.remove(obsoleteKey);
}

std::optional<std::string> CodexSelection::restore(const UserDefaults& defaults,
                                                   const std::vector<CodexThreadDescriptor>& slots) {
    if (isDraftStored(defaults))
        return std::nullopt;
    const auto stored = defaults.get<std::string>(selectionKey);
    return slots.empty() ? stored : preferredOrFirst(stored, slots);
}

std::optional<std::string> CodexSelection::among(const std::vector<CodexThreadDescriptor>& slots) const {
    return pendingNewTaskDraft_ ? std::nullopt : preferredOrFirst(context_.state->selectedThreadID, slots);
}

void CodexSelection::store(const std::optional<std::string>& threadID) {
    context_.log.storeSetting([&] { context_.defaults.set(selectionKey, threadID); });
}

std::optional<CodexMessageTarget> CodexSelection::currentMessageTarget() const {
    if (pendingNewTaskDraft_)
        return CodexMessageTarget{};
    const auto task = context_.state.slot(context_.state->selectedThreadID);
    return task ? std::optional(CodexMessageTarget{task->id, task->title}) : std::nullopt;
}

void CodexSelection::select(const std::string& threadID) {
    endDraft();
    store(threadID);
    context_.state.update([&](CodexStateSnapshot& state) {
        state.selectedThreadID = threadID;
        auto* task = findBy(state.agentSlots, &CodexThreadDescriptor::id, threadID);
        if (task && task->phase == CodexThreadPhase::completedUnread)
            task->phase = CodexThreadPhase::idle;
    });
}

void CodexSelection::beginDraft() {
    pendingNewTaskDraft_ = true;
    context_.log.storeSetting([&] { context_.defaults.set(draftKey, true); });
    store(std::nullopt);
    context_.state.update([](CodexStateSnapshot& state) { state.selectedThreadID.reset(); });
}

void CodexSelection::endDraft() {
    pendingNewTaskDraft_ = false;
    context_.log.storeSetting([&] { context_.defaults.remove(draftKey); });
}

} // namespace velk
