#include "VELK_Zarn_Host/clients/cursor/cursor_integration_service.hpp"

#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "base/text.hpp"
#include "domain/dictation/dictation_action.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using enum ClientActionFailure;

std::string required(const std::optional<std::string>& value, ClientActionFailure failure,
                     const char* sentence) {
    if (!value)
        throw CursorIntegrationError(failure, sentence);
    return *value;
}

/// In the order of `DictationActionFailure`.
constexpr std::array<ClientActionFailure, allCases<DictationActionFailure>().size()> composerActionFailures{
    unavailable,        // unavailable
    internalFailure,    // microphoneDenied
    internalFailure,    // noPendingTranscript
    targetNotFound,     // composerUnavailable
    targetNotFound,     // targetChanged
    internalFailure,    // clientUnsupported
    permissionDenied,   // accessibilityDenied
    internalFailure,    // authenticationRequired
    targetNotFound,     // focusedFieldUnavailable
    internalFailure,    // secureField
    verificationFailed, // insertionUnverified
    verificationFailed, // submissionUnverified
    controllerBusy,     // controllerBusy
    internalFailure,    // internalFailure
};

/// Keys for a task that no longer waits would land in its composer, and Command-Return would send it.
void requireAwaitingAttention(const ClientResource* task) {
    if (!task || !isAwaitingAttention(*task))
        throw CursorIntegrationError(verificationFailed,
                                     "The selected Cursor task is not awaiting attention");
}

/// Each waits for the keyboard and then for a reading of the database, up to `cursorDatabaseWaitLimit`.
constexpr std::size_t maximumWaitingActions = 8;
/// Those of one task share one read.
constexpr std::size_t maximumWaitingPreviews = 64;

} // namespace

CursorIntegrationService::CursorIntegrationService(HostContext context, DesktopServices desktop,
                                                   ClientManifest manifest,
                                                   ClientRealtimeHandler realtimeHandler)
    : context_(context),
      workspace_(desktop.workspace),
      manifest_(std::move(manifest)),
      realtimeHandler_(std::move(realtimeHandler)),
      catalog_(context, desktop.workspace, [this] { publishState(); }),
      agents_(context, desktop),
      previewAssets_(context.loop, desktop.filePreviewer),
      navigation_(context.loop),
      actions_(context.loop, maximumWaitingActions),
      previews_(context.loop, maximumWaitingPreviews) {}

void CursorIntegrationService::stop() {
    catalog_.stop();
    navigation_.cancel();
}

Task<std::optional<ClientAsset>> CursorIntegrationService::asset(ClientAssetRequest request) {
    return previewAssets_.asset(std::move(request.clientID), std::move(request.token));
}

Task<std::unique_ptr<FrozenDictationTarget>> CursorIntegrationService::freezeDictationTarget(UUID) {
    co_return freezeCursorComposer(*this, catalog_);
}

std::string CursorIntegrationService::captureDictationTarget() const {
    const ClientStateSnapshot& current = catalog_.state();
    if (current.servicePhase != ClientServicePhase::ready)
        throw CursorIntegrationError(unavailable,
                                     current.detail.empty() ? "Cursor integration failed" : current.detail);
    return required(current.selectedResourceID, targetNotFound, "Select a Cursor task before dictating");
}

Task<CursorTranscriptPreparation> CursorIntegrationService::prepareTranscript(std::string transcript,
                                                                              std::string targetID) {
    const Instant deadline = context_.loop.now() + cursorDatabaseWaitLimit;
    const auto turn = co_await agents_.takeTurn();
    const auto slot = co_await locateDictationTarget(targetID, deadline);
    const ProcessID process = co_await agents_.pasteTranscript(transcript, slot);
    co_return CursorTranscriptPreparation{.targetID = std::move(targetID),
                                          .processIdentifier = process,
                                          .expectedTranscript = std::string(text::trimmed(transcript)),
                                          .taskSlot = slot};
}

Task<> CursorIntegrationService::deliverTranscript(std::string targetID,
                                                   std::optional<CursorTranscriptPreparation> preparation) {
    const Instant deadline = context_.loop.now() + cursorDatabaseWaitLimit;
    const auto turn = co_await agents_.takeTurn();
    if (!preparation || preparation->targetID != targetID)
        throw DictationActionError(DictationActionFailure::submissionUnverified);
    // The text went with the process.
    const auto running = workspace_.runningApplications();
    const auto* cursor =
        findBy(running, &RunningApplication::processIdentifier, preparation->processIdentifier);
    if (!cursor || cursor->bundleIdentifier != cursorBundleIdentifier)
        throw DictationActionError(DictationActionFailure::targetChanged);
    co_await agents_.sendReturn(co_await locateDictationTarget(std::move(targetID), deadline));
}

Task<std::optional<CursorAgentsShortcutController::Slot>>
CursorIntegrationService::locateDictationTarget(std::string targetID, Instant deadline) {
    if (targetID == cursorNewTaskID)
        co_return std::nullopt;
    co_await catalog_.inspectBefore(deadline);
    const auto slot = catalog_.state().servicePhase == ClientServicePhase::ready
                          ? catalog_.taskSlotIndex(targetID)
                          : std::nullopt;
    if (!slot)
        co_await agents_.openTaskLink(targetID);
    co_return slot;
}

void CursorIntegrationService::execute(const ClientAction& action, UUID requestID) {
    try {
        performAction(action, requestID);
    } catch (const CursorIntegrationError&) {
        reportFailure(requestID);
    }
}

void CursorIntegrationService::performAction(const ClientAction& action, UUID requestID) {
    const ClientStateSnapshot& current = catalog_.state();
    const std::string& behavior = action.behaviorID;
    const std::optional<std::string> targetOrSelection =
        action.targetID ? action.targetID : current.selectedResourceID;
    const Instant deadline = context_.loop.now() + cursorDatabaseWaitLimit;
    if (action.clientID != manifest_.id)
        throw CursorIntegrationError(unknownClient, "Cursor adapter received another client ID");

    if (behavior == "client.focus") {
        if (current.servicePhase != ClientServicePhase::ready)
            throw CursorIntegrationError(
                current.servicePhase == ClientServicePhase::incompatible ? incompatibleVersion : unavailable,
                current.detail);
        spawnAction(requestID, "focus", std::nullopt, bringCursorToFront());
    } else if (behavior == "resource.open" || behavior.starts_with("client.slot.")) {
        std::string taskID = required(action.targetID, invalidRequest, "A Cursor task ID is required");
        // As the controller saw it: the navigation may wait behind a job that reads the tasks again.
        const ClientResource* task = catalog_.indexedResource(taskID);
        std::string title = task ? task->title : "Cursor task";
        navigation_.replace(runNavigation(
            requestID, openTask(std::move(taskID), std::move(title), usesRecentTaskOrder(action), deadline)));
    } else if (behavior == "resource.preview") {
        const ClientResource* task = catalog_.indexedResource(action.targetID.value_or(""));
        if (!task)
            throw CursorIntegrationError(targetNotFound, "That Cursor task is unavailable");
        try {
            previews_.spawn(runPreview(requestID, task->id, task->phase == ClientResourcePhase::active));
        } catch (const WorkRefusedError&) {
            throw CursorIntegrationError(controllerBusy, "Too many Cursor previews are waiting");
        }
    } else if (behavior == "newTask") {
        navigation_.replace(runNavigation(requestID, startNewTask()));
    } else if (behavior == "composer.submit") {
        std::string taskID =
            required(targetOrSelection, targetNotFound, "Select a Cursor task before sending");
        spawnAction(requestID, "submit " + taskID, deadline, submitComposer(taskID, deadline));
    } else if (behavior == "approval.approve" || behavior == "approval.decline") {
        std::string taskID = approvalTarget(action);
        spawnAction(requestID, "approval " + taskID, deadline,
                    answerApproval(taskID, behavior != "approval.approve", deadline));
    } else if (behavior == "client.navigationJoystick") {
        performAction({.clientID = action.clientID,
                       .behaviorID = required(action.interaction.optionID, invalidRequest,
                                              "A Cursor joystick command is required"),
                       .targetID = targetOrSelection,
                       .expectedMappingRevision = action.expectedMappingRevision,
                       .interaction = ClientInteraction::activate()},
                      requestID);
    } else {
        throw CursorIntegrationError(unsupportedAction, "Cursor does not support " + behavior);
    }
}

std::string CursorIntegrationService::approvalTarget(const ClientAction& action) const {
    const ClientStateSnapshot& current = catalog_.state();
    const ClientResource* task = findBy(current.resources, &ClientResource::id, action.targetID.value_or(""));
    if (!task || action.targetID != current.selectedResourceID)
        throw CursorIntegrationError(targetNotFound, "Select the Cursor task that needs attention");
    requireAwaitingAttention(task);
    return task->id;
}

void CursorIntegrationService::spawnAction(UUID requestID, std::string waitKey,
                                           std::optional<Instant> waitLimit, Operation operation) {
    if (waitingActions_.contains(waitKey))
        throw CursorIntegrationError(controllerBusy,
                                     "An earlier Cursor request like this one is still waiting");
    try {
        actions_.spawn(runAction(requestID, waitKey, waitLimit, std::move(operation)));
    } catch (const WorkRefusedError&) {
        throw CursorIntegrationError(controllerBusy, "Too many Cursor requests are waiting");
    }
    waitingActions_.insert(std::move(waitKey));
}

Task<> CursorIntegrationService::runAction(UUID requestID, std::string waitKey,
                                           std::optional<Instant> waitLimit, Operation operation) {
    bool isWaiting = true;
    const ScopeExit leaveLine([&] {
        if (isWaiting)
            waitingActions_.erase(waitKey);
    });
    try {
        const auto turn = co_await agents_.takeTurn();
        waitingActions_.erase(waitKey);
        isWaiting = false;
        // Keys pressed long after the controller asked would land in whatever Cursor shows by then.
        if (waitLimit && context_.loop.now() > *waitLimit)
            throw CursorIntegrationError(timeout, "The Cursor request waited too long for its turn");
        std::string detail = co_await operation;
        refresh();
        report({.requestID = requestID, .success = true, .detail = std::move(detail)});
    } catch (const DictationActionError& error) {
        report({.requestID = requestID,
                .detail = fmt::format("Cursor composer action failed: {}", rawValue(error.code())),
                .failure = composerActionFailures.at(static_cast<std::size_t>(error.code()))});
    } catch (const std::exception&) {
        reportFailure(requestID);
    }
}

Task<> CursorIntegrationService::runNavigation(UUID requestID, Operation operation) {
    try {
        const auto turn = co_await agents_.takeTurn();
        std::string detail = co_await operation;
        this_task::throwIfCancelled();
        report({.requestID = requestID, .success = true, .detail = std::move(detail)});
    } catch (const CancellationError&) {
        report({.requestID = requestID,
                .detail = "Superseded by a newer Cursor navigation action",
                .failure = timeout});
    } catch (const std::exception&) {
        reportFailure(requestID);
    }
}

Task<> CursorIntegrationService::runPreview(UUID requestID, std::string taskID, bool isRunning) {
    try {
        AgentTaskPreview preview = co_await catalog_.preview(taskID, isRunning);
        preview.blocks = previewAssets_.rewriteMessage(manifest_.id, taskID, preview.latestAssistantMessage);
        preview.latestAssistantMessage = AgentPreviewAssetStore::attachmentPlaceholderText(preview.blocks);
        preview.latestUserMessage.reset();
        report({.requestID = requestID,
                .success = true,
                .detail = "Loaded task preview",
                .taskPreview = std::move(preview)});
    } catch (const std::exception&) {
        reportFailure(requestID);
    }
}

void CursorIntegrationService::report(ClientActionResult result) {
    result.clientID = manifest_.id;
    result.resultingState = catalog_.state();
    publishResult(result);
}

void CursorIntegrationService::reportFailure(UUID requestID) {
    try {
        throw;
    } catch (const CursorIntegrationError& error) {
        report({.requestID = requestID, .detail = error.what(), .failure = error.code()});
    } catch (const std::exception& error) {
        report({.requestID = requestID, .detail = error.what(), .failure = internalFailure});
    }
}

// A key goes by position, and the sidebar may have sorted itself since the last poll.
Task<CursorAgentsShortcutController::Slot> CursorIntegrationService::taskSlot(std::string taskID,
                                                                              Instant deadline) {
    co_await catalog_.inspectBefore(deadline);
    const ClientStateSnapshot& current = catalog_.state();
    if (current.servicePhase == ClientServicePhase::incompatible)
        throw CursorIntegrationError(incompatibleVersion, current.detail);
    if (current.servicePhase == ClientServicePhase::failed)
        throw CursorIntegrationError(verificationFailed, current.detail);
    if (const auto slot = catalog_.taskSlotIndex(taskID))
        co_return *slot;
    throw CursorIntegrationError(targetNotFound, "That Cursor task is not in the first six task slots");
}

CursorIntegrationService::Operation CursorIntegrationService::bringCursorToFront() {
    co_await agents_.activateCursor(false);
    co_return "Brought Cursor to the front";
}

CursorIntegrationService::Operation CursorIntegrationService::openTask(std::string taskID, std::string title,
                                                                       bool byLink, Instant deadline) {
    if (byLink)
        co_await agents_.openTaskLink(taskID);
    else if (taskID == cursorNewTaskID)
        throw CursorIntegrationError(targetNotFound, "A new Cursor task does not have a numbered slot");
    else
        co_await agents_.selectTaskSlot(co_await taskSlot(taskID, deadline));
    catalog_.acknowledgeTask(taskID);
    co_return "Opened " + title;
}

CursorIntegrationService::Operation CursorIntegrationService::startNewTask() {
    co_await agents_.openNewTask();
    catalog_.selectResource(cursorNewTaskID);
    co_return "Opened a new Cursor task";
}

CursorIntegrationService::Operation CursorIntegrationService::submitComposer(std::string taskID,
                                                                             Instant deadline) {
    std::optional<CursorAgentsShortcutController::Slot> slot;
    if (taskID != cursorNewTaskID)
        slot = co_await taskSlot(taskID, deadline);
    co_await agents_.sendReturn(slot);
    co_return "Cursor accepted the composer submission";
}

CursorIntegrationService::Operation CursorIntegrationService::answerApproval(std::string taskID, bool decline,
                                                                             Instant deadline) {
    const auto slot = co_await taskSlot(taskID, deadline);
    // The request may have been answered in Cursor since.
    const ClientResource* task = findBy(catalog_.state().resources, &ClientResource::id, taskID);
    requireAwaitingAttention(task);
    // Until Cursor has written down an answer the request still reads as waiting, and a second answer's
    // Command-Return would send the composer.
    std::erase_if(answered_, [this](const auto& entry) {
        const ClientResource* known = findBy(catalog_.state().resources, &ClientResource::id, entry.first);
        return !known || !isAwaitingAttention(*known) || known->updatedAt > entry.second;
    });
    if (answered_.contains(taskID))
        throw CursorIntegrationError(verificationFailed, "That Cursor request has already been answered");
    const Date waitingSince = task->updatedAt;
    co_await agents_.respondToApproval(slot, decline);
    answered_[taskID] = waitingSince;
    co_return decline ? "Sent Cursor's decline shortcut" : "Sent Cursor's approval shortcut";
}

} // namespace velk
