#include "VELK_Zarn_Host/clients/claude/service/dictation_target.hpp"

#include "domain/dictation/dictation_action.hpp"

namespace velk::claude {
namespace {

using enum DictationActionFailure;

const std::map<ControlFailure, DictationActionFailure> dictationFailures{
    {ControlFailure::accessibilityDenied, accessibilityDenied},
    {ControlFailure::sessionUnavailable, targetChanged},
    {ControlFailure::composerUnavailable, composerUnavailable},
    {ControlFailure::actionFailed, submissionUnverified},
};

Task<> inDictationTerms(Task<> operation) {
    try {
        co_await operation;
    } catch (const ClaudeDesktopControlError& error) {
        const auto* failure = lookUp(dictationFailures, error.code());
        throw DictationActionError(failure ? *failure : internalFailure, error.what());
    }
}

class ClaudeDictationTarget final : public FrozenDictationTarget {
public:
    ClaudeDictationTarget(ClaudeDesktopAccessibilityBridge& bridge, SnapshotPublisher& state)
        : bridge_(bridge), state_(state), sessionID_(state.snapshot().selectedSessionID) {}

    Task<> prepare(std::string transcript, UUID) override {
        return inDictationTerms(place(std::move(transcript)));
    }

    Task<> deliver(std::string, UUID) override { return inDictationTerms(send()); }

    bool isSubmittedBy(const std::optional<std::string>&) const override { return isSessionSelected(); }

private:
    bool isSessionSelected() const { return state_.snapshot().selectedSessionID == sessionID_; }

    Task<> requireSessionSelected() {
        // The last refresh may be a second old, and a key cannot be taken back.
        co_await state_.refresh();
        if (!isSessionSelected())
            throw DictationActionError(targetChanged, "Claude is showing another task");
    }

    Task<> place(std::string transcript) {
        // In the background nothing is pasted, and the selection is only a memory.
        if (bridge_.application.isFrontmost())
            co_await requireSessionSelected();
        co_await bridge_.composer.placeTranscript(std::move(transcript));
    }

    Task<> send() {
        co_await requireSessionSelected();
        bridge_.composer.sendReturn();
    }

    ClaudeDesktopAccessibilityBridge& bridge_;
    SnapshotPublisher& state_;
    /// Absent for the composer of a new task.
    std::optional<std::string> sessionID_;
};

} // namespace

Task<std::unique_ptr<FrozenDictationTarget>> captureDictationTarget(ClaudeDesktopAccessibilityBridge& bridge,
                                                                    SnapshotPublisher& state) {
    const ClaudeServiceStatus& service = state.snapshot().service;
    if (service.phase != ClaudeServicePhase::ready &&
        service.phase != ClaudeServicePhase::accessibilityRequired)
        throw DictationActionError(unavailable, service.detail);

    co_await inDictationTerms(bridge.application.ensureClaudeFrontmost());
    // While Claude was in the background the selection was only a memory.
    co_await state.refresh();
    co_return std::make_unique<ClaudeDictationTarget>(bridge, state);
}

} // namespace velk::claude
