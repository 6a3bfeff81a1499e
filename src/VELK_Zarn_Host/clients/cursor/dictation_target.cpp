#include "VELK_Zarn_Host/clients/cursor/dictation_target.hpp"

#include "domain/dictation/dictation_action.hpp"

namespace velk {
namespace {

using Failure = DictationActionFailure;

Task<> asDictationStep(Task<> step) {
    static const std::map<ClientActionFailure, Failure> counterparts{
        {ClientActionFailure::unavailable, Failure::unavailable},
        {ClientActionFailure::permissionDenied, Failure::accessibilityDenied},
        {ClientActionFailure::targetNotFound, Failure::composerUnavailable},
        {ClientActionFailure::verificationFailed, Failure::composerUnavailable},
    };
    try {
        co_await step;
    } catch (const CursorIntegrationError& error) {
        const Failure* counterpart = lookUp(counterparts, error.code());
        throw DictationActionError(counterpart ? *counterpart : Failure::internalFailure, error.what());
    }
}

class CursorComposer final : public FrozenDictationTarget {
public:
    CursorComposer(CursorTaskCatalog& catalog, CursorAgentsShortcutController& agents, Workspace& workspace,
                   std::string targetID)
        : catalog_(catalog), agents_(agents), workspace_(workspace), targetID_(std::move(targetID)) {}

    Task<> prepare(std::string transcript, UUID) override {
        return asDictationStep(paste(std::move(transcript)));
    }
    Task<> deliver(std::string, UUID) override { return asDictationStep(submit()); }

    bool isSubmittedBy(const std::optional<std::string>& targetID) const override {
        return (targetID ? targetID : catalog_.state().selectedResourceID) == targetID_;
    }

private:
    Task<> paste(std::string transcript) {
        const Instant deadline = this_task::loop().now() + cursorDatabaseWaitLimit;
        const auto turn = co_await agents_.takeTurn();
        pastedInto_ = co_await agents_.pasteTranscript(std::move(transcript), co_await locateTask(deadline));
    }

    Task<> submit() {
        const Instant deadline = this_task::loop().now() + cursorDatabaseWaitLimit;
        const auto turn = co_await agents_.takeTurn();
        if (!pastedInto_)
            throw DictationActionError(Failure::submissionUnverified);
        // The text went with the process.
        const auto running = workspace_.runningApplications();
        const auto* cursor = findBy(running, &RunningApplication::processIdentifier, *pastedInto_);
        if (!cursor || cursor->bundleIdentifier != cursorBundleIdentifier)
            throw DictationActionError(Failure::targetChanged);
        co_await agents_.sendReturn(co_await locateTask(deadline));
    }

    /// The sidebar sorts itself while the user speaks, so the slot is looked up anew for every step. A task
    /// that has none is opened by its link.
    Task<std::optional<CursorAgentsShortcutController::Slot>> locateTask(Instant deadline) {
        if (targetID_ == cursorNewTaskID)
            co_return std::nullopt;
        co_await catalog_.inspectBefore(deadline);
        const auto slot = catalog_.state().servicePhase == ClientServicePhase::ready
                              ? catalog_.taskSlotIndex(targetID_)
                              : std::nullopt;
        if (!slot)
            co_await agents_.openTaskLink(targetID_);
        co_return slot;
    }

    CursorTaskCatalog& catalog_;
    CursorAgentsShortcutController& agents_;
    Workspace& workspace_;
    std::string targetID_;
    std::optional<ProcessID> pastedInto_;
};

} // namespace

std::unique_ptr<FrozenDictationTarget> freezeCursorComposer(CursorTaskCatalog& catalog,
                                                            CursorAgentsShortcutController& agents,
                                                            Workspace& workspace) {
    const ClientStateSnapshot& state = catalog.state();
    if (state.servicePhase != ClientServicePhase::ready)
        throw DictationActionError(Failure::unavailable,
                                   state.detail.empty() ? "Cursor integration failed" : state.detail);
    if (!state.selectedResourceID)
        throw DictationActionError(Failure::composerUnavailable, "Select a Cursor task before dictating");
    return std::make_unique<CursorComposer>(catalog, agents, workspace, *state.selectedResourceID);
}

} // namespace velk
