#pragma once

#include "VELK_Zarn_Host/core/dictation_target.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/core/transcription_engine.hpp"
#include "base/lanes.hpp"
#include "domain/dictation/dictation_action.hpp"

namespace velk {

/// Runs the dictation actions, one after another. Starting freezes the target; stopping puts the transcript
/// there; sending delivers it. When a step fails, the transcript stays, so that sending can try again.
class DictationService : Pinned {
public:
    /// Null for a client that takes no dictation.
    using TargetLookup = std::function<DictationTarget*(const ClientID&)>;

    DictationService(HostContext context, TranscriptionEngine& transcription,
                     CodexDictationControlling& codex, TargetLookup targets);

    /// The outcome comes through `onResult`, exactly once.
    void perform(DictationAction action, UUID requestID);
    const Signal<DictationActionResult>& onResult() const { return onResult_; }

    /// Ends the dictation if the user has just submitted its composer another way, and says whether it did.
    bool releaseFrozenTarget(const ClientID& client, const std::optional<std::string>& targetID);

private:
    struct Dictation {
        ClientID client;
        /// Null for Codex, which keeps its own.
        std::shared_ptr<FrozenDictationTarget> target;
        bool isPrepared = false;
    };
    enum class Source { microphone, controller };

    void follow(TranscriptionPhase phase);
    Task<> run(DictationAction action, UUID requestID);
    Task<std::string> execute(DictationAction action, UUID requestID);
    Task<std::string> start(ClientID client, Source source, UUID requestID);
    Task<std::string> finish(std::optional<dictation_action::FinishFromController> upload, UUID requestID);
    Task<std::string> sendPending(UUID requestID);
    Task<std::string> cancel(UUID requestID);
    Task<> prepare(Dictation& dictation, UUID requestID);
    std::shared_ptr<Dictation> requireDictation() const;
    void end(bool isCancellation);
    void record(ObservabilityEventName name, const std::optional<DictationActionFailure>& failure = {});

    ObservabilityCenter& observability_;
    TranscriptionEngine& transcription_;
    CodexDictationControlling& codex_;
    TargetLookup targets_;
    std::shared_ptr<Dictation> dictation_;
    TranscriptionPhase enginePhase_ = TranscriptionPhase::idle;
    Signal<DictationActionResult> onResult_;
    Subscription engineChanges_;
    SerialLane actions_;
};

} // namespace velk
