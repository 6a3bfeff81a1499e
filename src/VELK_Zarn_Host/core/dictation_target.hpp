#pragma once

#include "base/bytes.hpp"
#include "base/task.hpp"
#include "base/uuid.hpp"

#include <string>

namespace velk {

/// The place that one dictation's text goes to, as it was when that dictation started.
///
/// Here and below, a `CodedError<DictationActionFailure>` reaches the controller with its code and sentence;
/// any other error counts as `internalFailure`.
class FrozenDictationTarget : Pinned {
public:
    virtual ~FrozenDictationTarget() = default;

    /// Puts the text in place without sending it. Once this has succeeded it is not called again.
    virtual Task<> prepare(std::string transcript, UUID requestID) = 0;
    /// Sends what was prepared.
    virtual Task<> deliver(std::string transcript, UUID requestID) = 0;
    /// Whether a "composer.submit" for `targetID` has sent this very composer, which ends the dictation.
    virtual bool isSubmittedBy(const std::optional<std::string>& targetID) const = 0;
};

/// A client that takes dictated text.
class DictationTarget {
public:
    virtual ~DictationTarget() = default;

    virtual Task<std::unique_ptr<FrozenDictationTarget>> freezeDictationTarget(UUID requestID) = 0;
};

/// Codex takes dictation through actions of its own too, so it keeps its target and drives the
/// `TranscriptionEngine` itself. Each step runs in turn with its other actions and gives the result text.
class CodexDictationControlling {
public:
    virtual ~CodexDictationControlling() = default;

    virtual Task<std::string> startDictation(UUID requestID) = 0;
    virtual Task<std::string> stopDictation(UUID requestID) = 0;
    virtual Task<std::string> startIPhoneDictation(UUID requestID) = 0;
    virtual Task<std::string> finishIPhoneDictation(Bytes audioData, std::string fileExtension,
                                                    UUID requestID) = 0;
    virtual Task<std::string> cancelDictation(UUID requestID) = 0;
    virtual Task<std::string> sendPendingDictation(UUID requestID) = 0;

    /// Ends the dictation if a "composer.submit" for this thread has completed it, and says whether it did.
    virtual bool dictationTargetMatchesCurrent(const std::optional<std::string>& threadID) = 0;
};

} // namespace velk
