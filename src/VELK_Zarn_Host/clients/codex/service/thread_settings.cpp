#include "VELK_Zarn_Host/clients/codex/service/thread_settings.hpp"

#include "VELK_Zarn_Host/clients/codex/action_error.hpp"
#include "VELK_Zarn_Host/clients/codex/app_server/requests.hpp"
#include "VELK_Zarn_Host/clients/codex/non_blank.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"

namespace velk {
namespace {

using Failure = CodexActionFailure;

bool supportsEffort(const CodexModelDescriptor& model, const std::string& effort) {
    return findBy(model.supportedReasoningEfforts, &CodexReasoningEffortDescriptor::id, effort) != nullptr;
}

void selectDefaultModel(CodexStateSnapshot& state) {
    state.selectedModelID.reset();
    state.selectedReasoningEffort.reset();
    const CodexModelDescriptor* model = state.effectiveModel();
    if (!model)
        return;
    state.selectedModelID = model->id;
    state.selectedReasoningEffort = model->defaultReasoningEffort;
    if (!state.selectedReasoningEffort && !model->supportedReasoningEfforts.empty())
        state.selectedReasoningEffort = model->supportedReasoningEfforts.front().id;
}

void selectStoredModel(CodexStateSnapshot& state, const std::optional<CodexStoredThreadSettings>& stored) {
    const auto* model =
        stored ? findBy(state.modelCatalog, &CodexModelDescriptor::id, stored->model) : nullptr;
    if (!model)
        return selectDefaultModel(state);
    state.selectedModelID = model->id;
    state.selectedReasoningEffort = supportsEffort(*model, stored->reasoningEffort)
                                        ? stored->reasoningEffort
                                        : model->defaultReasoningEffort;
}

void clearPermissions(CodexStateSnapshot& state) {
    state.permissionCatalog.clear();
    state.selectedPermissionID.reset();
}

Task<> asSettingsChange(Task<> request) {
    try {
        co_await request;
    } catch (const ChatGPTIPCError& error) {
        throw CodexActionError(error.code() == ChatGPTIPCFailure::ownerUnavailable
                                   ? Failure::threadUnavailable
                                   : Failure::threadSettingsUnavailable);
    }
}

} // namespace

Task<> CodexThreadSettings::loadModels() {
    const Instant began = context_.loop.now();
    try {
        const auto models = co_await loadModelCatalog(*context_.channels.appServer);
        context_.state.update([&](CodexStateSnapshot& state) {
            state.modelCatalog = models;
            selectDefaultModel(state);
        });
        context_.log.succeeded("startup.modelCatalog.ready", began);
    } catch (const Error&) {
        context_.log.failed("startup.modelCatalog.unavailable", began);
    }
}

void CodexThreadSettings::applySelections(CodexStateSnapshot& next,
                                          const std::optional<CodexStoredThreadSettings>& stored) const {
    const KnownSettings* known = next.selectedThreadID ? lookUp(threads_, *next.selectedThreadID) : nullptr;
    selectStoredModel(next, stored);
    next.selectedServiceTierID = known ? known->serviceTier : std::nullopt;
    if (next.selectedThreadID != context_.state->selectedThreadID)
        clearPermissions(next);
}

void CodexThreadSettings::updatePermissionCatalogTarget() {
    const auto task = context_.state.slot(context_.state->selectedThreadID);
    if (!task || !nonBlank(task->cwd)) {
        forgetPermissionCatalogTarget();
        return context_.state.update(clearPermissions);
    }
    const PermissionCatalogTarget target{task->id, task->cwd};
    if (std::exchange(permissionCatalogTarget_, target) != target)
        permissionLoad_.replace(loadPermissionCatalog(target));
}

void CodexThreadSettings::forgetPermissionCatalogTarget() {
    permissionLoad_.cancel();
    permissionCatalogTarget_.reset();
}

void CodexThreadSettings::handleConversationState(const std::string& threadID, const Json& conversation) {
    setServiceTier(threadID, serviceTierInConversationState(conversation));
    setPermission(threadID, permissionProfileInConversationState(conversation));
    // A report that was already on its way must not undo a toggle.
    if (auto& mode = threads_[threadID].collaborationMode; !mode)
        mode = collaborationModeInConversationState(conversation);
}

Task<std::string> CodexThreadSettings::updateThreadSettings(std::string modelID,
                                                            std::string reasoningEffort) {
    const std::string threadID = requireSelection();
    const auto* model = findBy(context_.state->modelCatalog, &CodexModelDescriptor::id, modelID);
    if (!model || !supportsEffort(*model, reasoningEffort))
        throw CodexActionError(Failure::threadSettingsUnavailable);
    const std::string result = model->displayName + ": " + reasoningEffortTitle(reasoningEffort);

    co_await asSettingsChange(
        context_.channels.desktopIPC.setModelAndReasoningEffort(threadID, modelID, reasoningEffort));
    updateIfSelected(threadID, [&](CodexStateSnapshot& state) {
        state.selectedModelID = modelID;
        state.selectedReasoningEffort = reasoningEffort;
    });
    context_.refresh.scheduleCatalogRefresh();
    co_return result;
}

Task<std::string> CodexThreadSettings::updatePermissions(std::string permissionID) {
    const std::string threadID = requireSelection();
    const auto* permission =
        findBy(context_.state->permissionCatalog, &CodexPermissionDescriptor::id, permissionID);
    if (!permission)
        throw CodexActionError(Failure::threadSettingsUnavailable);
    const std::string result = "Permissions: " + permission->title;

    co_await asSettingsChange(context_.channels.desktopIPC.setPermissions(threadID, *permission));
    setPermission(threadID, permissionID);
    context_.refresh.scheduleCatalogRefresh();
    co_return result;
}

Task<std::string> CodexThreadSettings::updateFastMode(bool enabled) {
    const std::string threadID = requireSelection();
    const CodexModelDescriptor* model = context_.state->effectiveModel();
    const auto fastTier = model ? model->fastServiceTier() : std::nullopt;
    if (!fastTier)
        throw CodexActionError(Failure::threadSettingsUnavailable);

    const auto tierID = enabled ? std::optional(fastTier->id) : std::nullopt;
    co_await asSettingsChange(context_.channels.desktopIPC.setServiceTier(threadID, tierID));
    setServiceTier(threadID, tierID);
    co_return enabled ? "Fast mode on" : "Fast mode off";
}

Task<std::string> CodexThreadSettings::togglePlanMode() {
    const std::string threadID = requireSelection();
    ChatGPTIPCClient& ipc = context_.channels.desktopIPC;
    auto current = threads_[threadID].collaborationMode;
    if (const auto* mirror = lookUp(ipc.followedConversationStates(), threadID); mirror && !current)
        current = collaborationModeInConversationState(mirror->conversationState);

    const bool plans = current != "plan";
    const std::string mode = plans ? "plan" : "default";
    co_await asSettingsChange(ipc.setCollaborationMode(threadID, mode));
    threads_[threadID].collaborationMode = mode;
    context_.refresh.scheduleCatalogRefresh();
    co_return plans ? "Plan mode on" : "Plan mode off";
}

Task<> CodexThreadSettings::loadPermissionCatalog(PermissionCatalogTarget target) {
    std::optional<std::vector<CodexPermissionDescriptor>> profiles;
    try {
        profiles = co_await loadPermissionProfiles(*context_.channels.appServer, target.cwd);
    } catch (const Error&) {
        this_task::throwIfCancelled();
        context_.log.failed("permissionCatalog.unavailable");
    }
    this_task::throwIfCancelled();
    if (!profiles || context_.state->selectedThreadID != target.threadID) {
        // Nothing was loaded, so the next refresh has to ask again.
        permissionCatalogTarget_.reset();
        co_return;
    }

    const auto& known = threads_[target.threadID].permissionID;
    context_.state.update([&](CodexStateSnapshot& state) {
        state.permissionCatalog = *profiles;
        state.selectedPermissionID =
            known && findBy(*profiles, &CodexPermissionDescriptor::id, *known) ? known : std::nullopt;
    });
}

std::string CodexThreadSettings::requireSelection() const {
    if (!context_.state->selectedThreadID)
        throw CodexActionError(Failure::threadUnavailable);
    return *context_.state->selectedThreadID;
}

void CodexThreadSettings::updateIfSelected(const std::string& threadID,
                                           const std::function<void(CodexStateSnapshot&)>& edit) {
    if (context_.state->selectedThreadID == threadID)
        context_.state.update(edit);
}

void CodexThreadSettings::setServiceTier(const std::string& threadID,
                                         const std::optional<std::string>& tierID) {
    threads_[threadID].serviceTier = tierID;
    updateIfSelected(threadID, [&](CodexStateSnapshot& state) { state.selectedServiceTierID = tierID; });
}

void CodexThreadSettings::setPermission(const std::string& threadID,
                                        const std::optional<std::string>& permissionID) {
    threads_[threadID].permissionID = permissionID;
    updateIfSelected(threadID, [&](CodexStateSnapshot& state) { state.selectedPermissionID = permissionID; });
}

} // namespace velk
