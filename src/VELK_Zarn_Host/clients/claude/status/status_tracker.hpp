#pragma once

#include "VELK_Zarn_Host/clients/claude/status/status_ledger.hpp"
#include "observability/center.hpp"
#include "platform/paths.hpp"

namespace velk::claude {

/// Feeds the ledger from the hook inbox and the main log, and keeps it in the journal. Every operation waits
/// for the disk, and writes the journal only if it has changed something.
class StatusTracker {
public:
    /// A tool's events carry its input, and a permission request for a Write holds the whole file: this
    /// bound keeps the largest that a real session writes, twice over for the events that carry its
    /// result too, and refuses only what would cost hundreds of megabytes.
    static constexpr std::size_t maximumHookEventSize = std::size_t{128} << 20;

    /// Removes an event file, or says why it could not.
    using Remover = std::function<std::error_code(const Path& file)>;
    static std::error_code removeFile(const Path& file);

    StatusTracker(const Clock& clock, Paths paths, ObservabilityLog log, Remover remover = removeFile)
        : clock_(clock),
          paths_(std::move(paths)),
          log_(std::move(log)),
          remover_(std::move(remover)),
          ledger_(clock) {}

    /// Comes first.
    void loadJournal();

    /// Applies what happened while nobody was following. A log that has never been followed is not replayed.
    void catchUp();
    /// Applies what is new, and says whether a phase has changed.
    bool poll();

    void reconcileSessions(const SessionRecords& records);
    /// Reconciles, applies what is new if `polls`, and reads the phases of the records. For the same records
    /// with nothing new it gives the same phases, without reading them again.
    std::shared_ptr<const SessionPhases> phasesOf(const std::shared_ptr<const SessionRecords>& records,
                                                  bool polls);
    void markSessionSeen(const std::string& sessionID);
    const StatusLedger& ledger() const { return ledger_; }

private:
    bool drainHookInbox();
    bool followMainLog();
    void saveChanges();
    Path journalFile() const { return paths_.product / "ClaudeStatusJournal.json"; }

    const Clock& clock_;
    Paths paths_;
    ObservabilityLog log_;
    Remover remover_;
    StatusLedger ledger_;
    ClaudeStatusJournal saved_;
    MainLogTail mainLogTail_;
    /// Counts the changes of the journal, which with the records decides every phase.
    std::uint64_t journalRevision_ = 0;
    std::shared_ptr<const SessionRecords> phasedRecords_;
    std::uint64_t phasedRevision_ = 0;
    std::shared_ptr<const SessionPhases> phases_;
    Instant reconciledAt_;
};

} // namespace velk::claude
