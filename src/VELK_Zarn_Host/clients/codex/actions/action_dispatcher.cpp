#include "VELK_Zarn_Host/clients/codex/actions/action_dispatcher.hpp"

#include "domain/client/action.hpp"
#include "domain/client/client_id.hpp"

namespace velk {
namespace {

using namespace codex_action;
using Failure = CodexActionFailure;

bool isNavigation(const CodexAction& action) {
    return std::holds_alternative<ActivateVisibleSlot>(action) ||
           std::holds_alternative<ActivateAgentSlot>(action) ||
           std::holds_alternative<ActivateThread>(action) || std::holds_alternative<OpenNewTask>(action);
}

Task<std::string> done(std::string result) {
    co_return result;
}

} // namespace

CodexActionDispatcher::CodexActionDispatcher(CodexServiceContext context, const CodexTaskCatalog& catalog,
                                             CodexSelection& selection, CodexTaskPhases& phases,
                                             CodexThreadSettings& settings,
                                             AgentPreviewAssetStore& previewAssets)
    : context_(context),
      selection_(selection),
      settings_(settings),
      navigator_(context, catalog, selection, phases),
      commands_(context, settings),
      dictation_(context, catalog, selection),
      approvals_(context, selection),
      previews_(context, previewAssets),
      queue_(context.loop, context.refresh) {}

void CodexActionDispatcher::perform(CodexAction action, UUID requestID, Completion completion) {
    if (!isNavigation(action)) {
        const std::size_t bytes = toJson(action).dump().size();
        try {
            return queue_.enqueue(run(std::move(action), requestID, std::move(completion)), bytes);
        } catch (const WorkRefusedError&) {
            throw ClientActionError(ClientActionFailure::controllerBusy, std::string(busyDetail));
        }
    }
    dictation_.discardDictation();
    selection_.reviewedApprovalThreadID.reset();
    commands_.resetComposerNavigation();
    queue_.overtake(run(std::move(action), requestID, std::move(completion)));
}

Task<std::string> CodexActionDispatcher::performAndWait(CodexAction action, UUID requestID) {
    const auto turn = co_await queue_.acquire();
    CodexActionResult result{.requestID = requestID};
    co_return co_await executeAction(std::move(action), result);
}

Task<> CodexActionDispatcher::run(CodexAction action, UUID requestID, Completion completion) {
    CodexActionResult result{.requestID = requestID};
    try {
        result.message = co_await executeAction(std::move(action), result);
        result.success = true;
    } catch (const std::exception&) {
        const CodexActionError error = explainCurrentError();
        result.failure = error.code();
        result.message = error.what();
    }
    result.resultingState = *context_.state;
    completion(result);
}

Task<std::string> CodexActionDispatcher::executeAction(CodexAction action, CodexActionResult& result) {
    this_task::throwIfCancelled();
    const TraceBinding trace(
        ObservabilityTraceContext{.traceID = result.requestID, .clientID = ClientID::codex.rawValue});
    TranscriptionEngine& engine = context_.channels.transcription;
    co_return co_await match(
        action, [&](ActivateVisibleSlot& slot) { return navigator_.activateVisibleSlot(slot.slotIndex); },
        [&](ActivateAgentSlot& slot) { return navigator_.activateAgentSlot(slot); },
        [&](ActivateThread& thread) { return navigator_.activateThread(thread.threadID); },
        [&](OpenNewTask&) { return navigator_.openNewTask(); },
        [&](SubmitComposer&) { return dictation_.submitComposer(); },
        [&](StartDictation&) { return dictation_.startDictation(); },
        [&](StopDictation&) { return dictation_.stopDictation(); },
        [&](StartIPhoneDictation&) { return dictation_.startIPhoneDictation(); },
        [&](FinishIPhoneDictation& upload) {
            return dictation_.finishIPhoneDictation(std::move(upload.audioData), upload.fileExtension);
        },
        [&](CancelDictation&) { return dictation_.cancelDictation(); },
        [&](SendPendingDictation&) { return dictation_.sendPendingDictation(); },
        [&](SelectTranscriptionInput& choice) {
            return done("Microphone: " + engine.selectInput(choice.deviceID));
        },
        [&](SelectTranscriptionEngine& choice) {
            return done("Engine: " + engine.selectProvider(choice.providerID));
        },
        [&](SelectTranscriptionModel& choice) {
            return done("Model: " + engine.selectModel(choice.modelID));
        },
        [&](DownloadTranscriptionModel& choice) {
            return done("Downloading " + engine.downloadModel(choice.modelID));
        },
        [&](RemoveTranscriptionModel& choice) { return done("Removed " + removeModel(choice.modelID)); },
        [&](UpdateThreadSettings& change) {
            return settings_.updateThreadSettings(change.modelID, change.reasoningEffort);
        },
        [&](UpdatePermissions& change) { return settings_.updatePermissions(change.permissionID); },
        [&](UpdateFastMode& change) { return settings_.updateFastMode(change.enabled); },
        [&](RespondToApproval& response) { return approvals_.respondToApproval(response.decision); },
        [&](RequestThreadPreview& thread) { return preview(thread.threadID, result); },
        [&](RespondToUserInput& response) { return approvals_.respondToUserInput(response); },
        [&](NavigateComposer& step) { return commands_.navigateComposer(step.delta); },
        [&](ActivateComposerControl&) { return commands_.activateComposerControl(); },
        [&](CancelComposerControl&) { return commands_.cancelComposerControl(); },
        [&](InvokeDesktopCommand& command) { return commands_.invokeDesktopCommand(command.commandID); });
}

Task<std::string> CodexActionDispatcher::preview(std::string threadID, CodexActionResult& result) {
    result.threadPreview = co_await previews_.requestThreadPreview(std::move(threadID));
    co_return "Latest message from " + result.threadPreview->title;
}

std::string CodexActionDispatcher::removeModel(const std::string& modelID) {
    try {
        return context_.channels.transcription.removeModel(modelID);
    } catch (const FileError&) {
        throw CodexActionError(Failure::transcriptionUnavailable);
    }
}

CodexActionError CodexActionDispatcher::explainCurrentError() const {
    try {
        throw;
    } catch (const CancellationError&) {
        return {Failure::timeout, "Superseded by a newer task selection"};
    } catch (const CodexActionError& error) {
        const bool hasOwnSentence = error.what() != errorDescription(error.code());
        context_.log.error(hasOwnSentence ? CodexLogSite::actionFailureWithSentence
                                          : CodexLogSite::actionFailure);
        return error;
    } catch (const LocalTranscriptionError& error) {
        context_.log.error(CodexLogSite::transcriptionFailure);
        return {Failure::transcriptionUnavailable, error.what()};
    } catch (const std::exception& error) {
        context_.log.error(CodexLogSite::unexpectedFailure);
        return {Failure::internalFailure, error.what()};
    }
}

} // namespace velk
