#pragma once

#include "VELK_Zarn_Host/clients/codex/action_error.hpp"
#include "VELK_Zarn_Host/clients/codex/service/task_catalog.hpp"

namespace velk {

/// Takes a dictation to the composer of the task that it was started for and to no other, sends the composer,
/// and watches for the task that the message sets running. Each action gives the text of its result or throws
/// `CodexActionError` or `LocalTranscriptionError`.
class CodexDictation : Pinned {
public:
    CodexDictation(CodexServiceContext context, const CodexTaskCatalog& catalog, CodexSelection& selection)
        : context_(context),
          catalog_(catalog),
          selection_(selection),
          engine_(context.channels.transcription),
          composer_(context.channels.foregroundComposer),
          paste_(context.loop) {}

    Task<std::string> startDictation();
    Task<std::string> stopDictation();
    Task<std::string> startIPhoneDictation();
    Task<std::string> finishIPhoneDictation(Bytes audioData, std::string fileExtension);
    Task<std::string> cancelDictation();
    Task<std::string> sendPendingDictation();
    /// Sends whatever the visible composer holds.
    Task<std::string> submitComposer();

    void resetDictation(bool isCancellation);
    /// For a stop of the service: no paste under way may still reach Codex.
    void stop() { paste_.cancel(); }
    /// For a navigation, after which no text may arrive.
    void discardDictation();
    void acceptObservedSubmission(const std::string& threadID, const CodexObservedPhase& phase,
                                  bool isInitialRead);
    /// Ends the dictation if sending this thread's composer has completed it.
    bool dictationTargetMatchesCurrent(const std::optional<std::string>& threadID);

private:
    struct Dictation {
        CodexMessageTarget target;
        /// Tells a dictation from the next one, which a paste that outlives its own must not mark.
        std::uint64_t serial = 0;
        bool hasPastedTranscript = false;
    };
    struct SubmissionAcceptance {
        CodexMessageTarget target;
        /// When Return was pressed. A draft becomes the first other task to be seen running.
        CodexThreadIDs knownThreadIDs;
    };

    void beginDictationTarget();
    bool isTargetCurrent() const;
    void requireTarget() const;
    Task<std::string> deliverTranscriptToComposer(Task<std::string> transcription);
    Task<> pasteIntoVisibleComposer(std::string transcript);
    Task<bool> pasteIfTargetCurrent(std::string transcript);
    /// Marks the dictation pasted once the keys went out, whatever becomes of the action that waits on it.
    Task<> pasteAndRecord(std::string transcript, std::uint64_t serial);
    Task<> bringCodexToFront();
    std::string submit(const CodexMessageTarget& target, const CodexActionError& failure);

    CodexServiceContext context_;
    const CodexTaskCatalog& catalog_;
    CodexSelection& selection_;
    TranscriptionEngine& engine_;
    CodexForegroundComposerBridge& composer_;
    /// A navigation ends it at any suspension.
    std::optional<Dictation> dictation_;
    std::optional<SubmissionAcceptance> pendingAcceptance_;
    std::uint64_t dictationSerial_ = 0;
    /// Saving the pasteboard takes time, and a dictation that ends meanwhile must not be pasted after all.
    NewestWinsLane paste_;
};

} // namespace velk
