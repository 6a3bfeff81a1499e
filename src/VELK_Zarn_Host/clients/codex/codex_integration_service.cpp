#include "VELK_Zarn_Host/clients/codex/codex_integration_service.hpp"

#include "VELK_Zarn_Host/clients/codex/service/catalog_cache.hpp"
#include "domain/dictation/dictation_action.hpp"

namespace velk {
namespace {

CodexStateSnapshot restoredSnapshot(const UserDefaults& defaults, const TranscriptionEngine& transcription) {
    const auto slots = restoreTaskCatalogCache(defaults);
    return {.service = {.phase = CodexServicePhase::starting, .detail = "Starting"},
            .agentSlots = slots,
            .selectedThreadID = CodexSelection::restore(defaults, slots),
            .transcription = transcription.state()};
}

DictationActionFailure dictationFailure(CodexActionFailure failure) {
    switch (failure) {
    case CodexActionFailure::threadUnavailable:
        return DictationActionFailure::targetChanged;
    case CodexActionFailure::shortcutVerificationFailed:
        return DictationActionFailure::composerUnavailable;
    case CodexActionFailure::accessibilityDenied:
        return DictationActionFailure::accessibilityDenied;
    case CodexActionFailure::microphonePermissionDenied:
        return DictationActionFailure::microphoneDenied;
    default:
        return DictationActionFailure::internalFailure;
    }
}

} // namespace

CodexIntegrationService::CodexIntegrationService(HostContext context, DesktopServices desktop,
                                                 TranscriptionEngine& transcription,
                                                 std::unique_ptr<CodexAppServerServing> appServer)
    : channels_(context, desktop, transcription, std::move(appServer)),
      previewAssets_(context.loop, desktop.filePreviewer),
      state_(restoredSnapshot(context.defaults, transcription)),
      refresh_(context.loop, state_, [this] { return catalog_.refreshTaskCatalog(); }),
      context_{context.loop, context.defaults, channels_,
               state_,       refresh_,         {context.observability, context.loop}},
      selection_(context_),
      phases_(context_),
      settings_(context_),
      runtime_(context_, {.willStart = [this] { prepareForStartup(); },
                          .didBecomeReady = [this] { return beginObserving(); }}),
      catalog_(context_, runtime_, selection_, phases_, settings_),
      actions_(context_, catalog_, selection_, phases_, settings_, previewAssets_),
      transcriptionChanges_(
          transcription.onStateChange().subscribe([this](const TranscriptionStateSnapshot& changed) {
              state_.update([&](CodexStateSnapshot& state) { state.transcription = changed; });
          })) {}

void CodexIntegrationService::start() {
    if (!listeners_.empty())
        return;
    listen();
    runtime_.start();
}

void CodexIntegrationService::stop() {
    listeners_.clear();
    channels_.sidebarAccessibilityReader.onChange = nullptr;
    channels_.desktopMonitor.stop();
    channels_.sessionObserver.stopAll();
    refresh_.stop();
    catalog_.stop();
    settings_.forgetPermissionCatalogTarget();
    actions_.cancelAll();
    runtime_.stop();
    for (ChatGPTIPCClient* client : {&channels_.desktopIPC, &channels_.desktopAttentionIPC})
        client->disconnect(ChatGPTIPCError(ChatGPTIPCFailure::connectionClosed));
}

void CodexIntegrationService::listen() {
    channels_.sidebarAccessibilityReader.onChange = [this] { refresh_.scheduleCatalogRefresh(); };
    channels_.sessionObserver.setCallback(
        [this](const std::string& threadID, const CodexObservedPhase& phase, bool isInitialRead) {
            actions_.dictation().acceptObservedSubmission(threadID, phase, isInitialRead);
            phases_.handleObservedPhase(threadID, phase, isInitialRead);
        });

    const ChatGPTIPCClient& followed = channels_.desktopAttentionIPC;
    listeners_.push_back(followed.onConversationState().subscribe(
        [this](const std::string& threadID, const Json& conversation) {
            phases_.handleDesktopAttention(threadID, threadAttentionInConversationState(conversation));
            settings_.handleConversationState(threadID, conversation);
        }));
    listeners_.push_back(followed.onConversationLost().subscribe([this](const std::string& threadID) {
        phases_.handleDesktopAttention(threadID, ChatGPTThreadAttention::none);
    }));

    listeners_.push_back(channels_.appServer->onEvent().subscribe([this](const CodexAppServerEvent& event) {
        using namespace codex_app_server_event;
        match(
            event, [&](const Notification& notification) { handleNotification(notification); },
            [&](const Terminated& termination) { runtime_.fail(termination.message); },
            [](const Request&) {});
    }));
}

void CodexIntegrationService::prepareForStartup() {
    try {
        channels_.keyboardShortcuts.ensureRealtimeVoiceBinding(false);
    } catch (const Error&) {
        context_.log.error(CodexLogSite::keyBindings);
    }
    channels_.desktopMonitor.start([this] { refresh_.scheduleCatalogRefresh(); });
    catalog_.resetReporting();
    settings_.forgetPermissionCatalogTarget();

    if (state_->agentSlots.empty())
        return;
    channels_.sessionObserver.observe(threadIDsOf(state_->agentSlots));
    context_.log.record({.name = ObservabilityEventName::clientStateChanged,
                         .outcome = ObservabilityOutcome::succeeded,
                         .technique = ObservabilityTechnique::persistedState,
                         .failureCode = "taskCatalog.cacheRestored"});
}

Task<> CodexIntegrationService::beginObserving() {
    refresh_.start();
    co_await settings_.loadModels();
}

void CodexIntegrationService::handleNotification(const codex_app_server_event::Notification& notification) {
    const auto& [method, params] = notification;
    if (const auto threadID = params["threadId"].string()) {
        const auto turnID = params["turn"]["id"].string();
        phases_.noteTurn(*threadID, turnID ? turnID : params["turnId"].string(), method == "turn/completed");
    }
    if (method == "thread/started" || method == "thread/archived" || method == "thread/unarchived")
        channels_.sidebarAccessibilityReader.stopObserving();
    if (method.starts_with("thread/") || method.starts_with("turn/") || method == "error")
        refresh_.scheduleCatalogRefresh();
}

Task<std::string> CodexIntegrationService::performDictationAction(CodexAction action, UUID requestID) {
    try {
        co_return co_await actions_.performAndWait(std::move(action), requestID);
    } catch (const CodexActionError& error) {
        throw DictationActionError(dictationFailure(error.code()), error.what());
    } catch (const WorkRefusedError&) {
        throw DictationActionError(DictationActionFailure::controllerBusy, std::string(busyDetail));
    }
}

Task<std::string> CodexIntegrationService::startDictation(UUID requestID) {
    return performDictationAction(codex_action::StartDictation{}, requestID);
}

Task<std::string> CodexIntegrationService::stopDictation(UUID requestID) {
    return performDictationAction(codex_action::StopDictation{}, requestID);
}

Task<std::string> CodexIntegrationService::startIPhoneDictation(UUID requestID) {
    return performDictationAction(codex_action::StartIPhoneDictation{}, requestID);
}

Task<std::string> CodexIntegrationService::finishIPhoneDictation(Bytes audioData, std::string fileExtension,
                                                                 UUID requestID) {
    return performDictationAction(
        codex_action::FinishIPhoneDictation{std::move(audioData), std::move(fileExtension)}, requestID);
}

Task<std::string> CodexIntegrationService::cancelDictation(UUID requestID) {
    return performDictationAction(codex_action::CancelDictation{}, requestID);
}

Task<std::string> CodexIntegrationService::sendPendingDictation(UUID requestID) {
    return performDictationAction(codex_action::SendPendingDictation{}, requestID);
}

bool CodexIntegrationService::dictationTargetMatchesCurrent(const std::optional<std::string>& threadID) {
    return actions_.dictation().dictationTargetMatchesCurrent(threadID);
}

} // namespace velk
