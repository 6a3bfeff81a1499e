#include "VELK_Zarn_Host/clients/codex/actions/dictation.hpp"

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "base/error_code.hpp"

namespace velk {
namespace {

using Failure = CodexActionFailure;
using Phase = TranscriptionPhase;

constexpr int maximumRounds = 25;
constexpr Duration roundInterval = 100ms;
/// A window that has only just come to the front may still lose the keys to another.
constexpr int stableSamples = 3;

CodexActionError sendByHand() {
    return {Failure::shortcutVerificationFailed,
            "Transcript ready. Open the target task in Codex, then press Send to insert it."};
}

void throwIfDenied(const CodexForegroundComposerError& error) {
    if (error.code() == CodexForegroundComposerFailure::accessibilityDenied)
        throw CodexActionError(Failure::accessibilityDenied);
}

bool isUnderWay(Phase phase) {
    return phase == Phase::recording || phase == Phase::processing;
}

} // namespace

Task<std::string> CodexDictation::startDictation() {
    beginDictationTarget();
    try {
        co_await engine_.startRecording();
    } catch (const Error& error) {
        dictation_.reset();
        if (hasCode(error, LocalTranscriptionFailure::permissionDenied))
            throw CodexActionError(Failure::microphonePermissionDenied);
        throw;
    }
    if (!dictation_) {
        // A navigation discarded the dictation while the microphone was opening.
        engine_.reset(true);
        throw CodexActionError(Failure::threadUnavailable);
    }
    co_return "Listening on " + engine_.state().activeInputDeviceName.value_or("selected microphone");
}

Task<std::string> CodexDictation::stopDictation() {
    return deliverTranscriptToComposer(engine_.stopRecording());
}

Task<std::string> CodexDictation::startIPhoneDictation() {
    beginDictationTarget();
    try {
        engine_.beginControllerDictation();
    } catch (const Error&) {
        resetDictation(false);
        throw;
    }
    co_return "Listening on VELK Zarn";
}

Task<std::string> CodexDictation::finishIPhoneDictation(Bytes audioData, std::string fileExtension) {
    return deliverTranscriptToComposer(
        engine_.transcribeControllerAudio(std::move(audioData), std::move(fileExtension)));
}

Task<std::string> CodexDictation::cancelDictation() {
    resetDictation(true);
    co_return "Dictation cancelled";
}

Task<std::string> CodexDictation::sendPendingDictation() {
    if (dictation_ && engine_.state().phase == Phase::recording)
        co_await engine_.stopRecording();
    if (!isTargetCurrent())
        throw CodexActionError(Failure::shortcutVerificationFailed);
    if (!dictation_->hasPastedTranscript) {
        if (!engine_.state().pendingText)
            throw sendByHand();
        co_await pasteIntoVisibleComposer(*engine_.state().pendingText);
    }
    if (!composer_.isCodexFrontmost())
        co_await bringCodexToFront();
    requireTarget();
    co_return submit(dictation_->target, sendByHand());
}

Task<std::string> CodexDictation::submitComposer() {
    const auto target = selection_.currentMessageTarget();
    if (!target)
        throw CodexActionError(Failure::threadUnavailable);
    if (!composer_.isCodexFrontmost())
        throw CodexActionError(Failure::shortcutVerificationFailed,
                               "Open Codex with the composer visible before pressing Send");
    co_return submit(*target, CodexActionError(Failure::shortcutVerificationFailed));
}

void CodexDictation::resetDictation(bool isCancellation) {
    paste_.cancel();
    pendingAcceptance_.reset();
    // The engine is the host's: without a dictation here, what it holds belongs to another client.
    if (std::exchange(dictation_, std::nullopt))
        engine_.reset(isCancellation || engine_.state().phase == Phase::recording);
}

void CodexDictation::discardDictation() {
    if (dictation_)
        resetDictation(false);
}

void CodexDictation::acceptObservedSubmission(const std::string& threadID, const CodexObservedPhase& phase,
                                              bool isInitialRead) {
    if (!pendingAcceptance_ || phase.kind != CodexObservedPhase::Kind::active)
        return;
    const auto awaited = pendingAcceptance_->target.threadID;
    if (awaited ? isInitialRead || threadID != awaited
                : pendingAcceptance_->knownThreadIDs.contains(threadID))
        return;

    pendingAcceptance_.reset();
    // Without a dictation here, whatever the engine holds is meant for another client.
    if (dictation_)
        resetDictation(false);
    if (!awaited)
        selection_.select(threadID);
}

bool CodexDictation::dictationTargetMatchesCurrent(const std::optional<std::string>& threadID) {
    if (engine_.state().phase != Phase::ready || !isTargetCurrent() ||
        dictation_->target.threadID != threadID || !dictation_->hasPastedTranscript)
        return false;
    dictation_.reset();
    engine_.reset(false);
    return true;
}

void CodexDictation::beginDictationTarget() {
    const auto target = selection_.currentMessageTarget();
    if (!target)
        throw CodexActionError(Failure::threadUnavailable);
    if (isUnderWay(engine_.state().phase))
        throw LocalTranscriptionError(LocalTranscriptionFailure::alreadyRecording);
    dictation_ = Dictation{.target = *target, .serial = ++dictationSerial_};
    pendingAcceptance_.reset();
}

bool CodexDictation::isTargetCurrent() const {
    return dictation_ && dictation_->target == selection_.currentMessageTarget();
}

void CodexDictation::requireTarget() const {
    if (!isTargetCurrent())
        throw CodexActionError(Failure::threadUnavailable);
}

Task<std::string> CodexDictation::deliverTranscriptToComposer(Task<std::string> transcription) {
    if (!dictation_)
        throw CodexActionError(Failure::threadUnavailable);
    const std::string transcript = co_await transcription;
    if (!isTargetCurrent()) {
        resetDictation(false);
        throw CodexActionError(Failure::threadUnavailable);
    }
    co_await pasteIntoVisibleComposer(transcript);
    co_return "Transcript ready in the visible Codex composer";
}

/// When it gives up, the transcript stays pending.
Task<> CodexDictation::pasteIntoVisibleComposer(std::string transcript) {
    if (co_await pasteIfTargetCurrent(transcript))
        co_return;
    co_await bringCodexToFront();
    for (int round = 1; !co_await pasteIfTargetCurrent(transcript); ++round) {
        if (round == maximumRounds) {
            context_.log.warning(CodexLogSite::transcriptPaste);
            throw sendByHand();
        }
        co_await sleepFor(roundInterval);
    }
}

Task<bool> CodexDictation::pasteIfTargetCurrent(std::string transcript) {
    // The paste runs in a task of its own, which the stop of this action would not reach.
    this_task::throwIfCancelled();
    requireTarget();
    const Promise<> pasted;
    paste_.replace(pasted.settleWith(pasteAndRecord(std::move(transcript), dictation_->serial)));
    try {
        co_await pasted.wait();
    } catch (const CodexForegroundComposerError& error) {
        throwIfDenied(error);
        co_return false;
    } catch (const CancellationError&) {
        // A navigation or a new dictation ended the paste: the target is gone, not this action.
        if (this_task::isCancelled())
            throw;
        requireTarget();
        throw;
    }
    co_return true;
}

Task<> CodexDictation::pasteAndRecord(std::string transcript, std::uint64_t serial) {
    co_await composer_.pasteTranscript(std::move(transcript));
    if (dictation_ && dictation_->serial == serial)
        dictation_->hasPastedTranscript = true;
}

Task<> CodexDictation::bringCodexToFront() {
    try {
        co_await context_.channels.applicationActivator.activate(std::string(codexBundleIdentifier));
    } catch (const Error&) {
        throw sendByHand();
    }
    for (int round = 0, samples = 0; round < maximumRounds; ++round) {
        requireTarget();
        samples = composer_.isCodexFrontmost() ? samples + 1 : 0;
        if (samples == stableSamples)
            co_return;
        co_await sleepFor(roundInterval);
    }
    throw sendByHand();
}

std::string CodexDictation::submit(const CodexMessageTarget& target, const CodexActionError& failure) {
    try {
        composer_.postSubmitShortcut();
    } catch (const CodexForegroundComposerError& error) {
        throwIfDenied(error);
        throw failure;
    }
    pendingAcceptance_ = {target, catalog_.knownThreadIDs()};
    context_.refresh.scheduleCatalogRefresh();
    return "Send requested in the visible Codex composer";
}

} // namespace velk
