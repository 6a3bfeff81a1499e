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

template <typename T>
Task<T> inDictationTerms(Task<T> operation) {
    try {
        co_return co_await operation;
    } catch (const ClaudeDesktopControlError& error) {
        const auto* failure = lookUp(dictationFailures, error.code());
        throw DictationActionError(failure ? *failure : internalFailure, error.what());
    }
}

} // namespace

ClaudeDictationTarget::ClaudeDictationTarget(ClaudeDesktopAccessibilityBridge& bridge,
                                             SnapshotPublisher& state, SerialLane& actions)
    : bridge_(bridge),
      state_(state),
      actions_(actions),
      sessionID_(state.snapshot().selectedSessionID),
      mappingRevision_(state.snapshot().mappingRevision) {
    const auto* session = sessionID_ ? state.sessionDescriptor(*sessionID_) : nullptr;
    title_ = session ? session->title : "New Claude task";
}

Task<> ClaudeDictationTarget::prepare(std::string transcript, UUID) {
    co_await prepareTranscript(std::move(transcript));
}

Task<ClaudeTranscriptPreparation> ClaudeDictationTarget::prepareTranscript(std::string transcript) {
    return inDictationTerms(place(std::move(transcript)));
}

Task<> ClaudeDictationTarget::deliver(std::string, UUID) {
    return inDictationTerms(send());
}

bool ClaudeDictationTarget::isSubmittedBy(const std::optional<std::string>&) const {
    return isSessionSelected();
}

bool ClaudeDictationTarget::isSessionSelected() const {
    return state_.snapshot().selectedSessionID == sessionID_;
}

Task<> ClaudeDictationTarget::requireSessionSelected() {
    // The last refresh may be a second old, and a key cannot be taken back.
    co_await state_.refresh();
    if (!isSessionSelected())
        throw DictationActionError(targetChanged, "Claude is showing another task");
}

Task<ClaudeTranscriptPreparation> ClaudeDictationTarget::place(std::string transcript) {
    // An action under way may be opening a menu, which would take the keys.
    const auto turn = co_await actions_.acquire();
    // In the background nothing is pasted, and the selection is only a memory.
    if (bridge_.application.isFrontmost())
        co_await requireSessionSelected();
    co_return co_await bridge_.composer.placeTranscript(std::move(transcript), false,
                                                        ClaudeComposerTarget{sessionID_});
}

Task<> ClaudeDictationTarget::send() {
    const auto turn = co_await actions_.acquire();
    co_await requireSessionSelected();
    co_await bridge_.composer.sendReturn();
}

Task<std::unique_ptr<FrozenDictationTarget>> captureDictationTarget(ClaudeDesktopAccessibilityBridge& bridge,
                                                                    SnapshotPublisher& state,
                                                                    SerialLane& actions) {
    const ClaudeServiceStatus& service = state.snapshot().service;
    if (service.phase != ClaudeServicePhase::ready &&
        service.phase != ClaudeServicePhase::accessibilityRequired)
        throw DictationActionError(unavailable, service.detail);

    co_await inDictationTerms(bridge.application.ensureClaudeFrontmost());
    // While Claude was in the background the selection was only a memory.
    co_await state.refresh();
    co_return std::make_unique<ClaudeDictationTarget>(bridge, state, actions);
}

} // namespace velk::claude
