#include "VELK_Zarn_Host/clients/claude/status/status_journal.hpp"

#include "VELK_Zarn_Host/clients/claude/status/journal_upgrade.hpp"
#include "base/codec.hpp"
#include "base/private_folder.hpp"

namespace velk::claude {

/// The journal as this and earlier versions store it.
struct JournalFile {
    std::optional<std::int64_t> version;
    ObservedStates localStates;
    ObservedStates cliStates;
    std::optional<PendingPermissions> pendingPermissions;
    std::optional<std::uint64_t> mainLogFileNumber;
    std::optional<std::uint64_t> mainLogOffset;
    VELK_RECORD(JournalFile, version, localStates, cliStates, pendingPermissions, mainLogFileNumber,
                mainLogOffset);
};

namespace {

constexpr std::int64_t currentVersion = 3;

std::optional<JournalFile> readJournalFile(const Path& file) {
    try {
        return tryDecodeJson<JournalFile>(readFile(file));
    } catch (const FileError&) {
        return std::nullopt;
    }
}

} // namespace

ClaudeStatusJournal loadJournal(const Path& file, const Path& mainLog, Date now) {
    const auto stored = readJournalFile(file);
    if (!stored)
        return {};

    ClaudeStatusJournal journal{stored->localStates, stored->cliStates,
                                stored->pendingPermissions.value_or(PendingPermissions())};
    if (stored->mainLogFileNumber && stored->mainLogOffset)
        journal.mainLogCursor = {*stored->mainLogFileNumber, *stored->mainLogOffset};

    const std::int64_t version = stored->version.value_or(1);
    const bool hasRebuilt = !stored->pendingPermissions && rebuildPendingPermissions(journal, mainLog, now);
    if (version < currentVersion)
        replayMainLogPhases(journal, mainLog, now);
    if (version < 2) {
        clearUnreadMarks(journal, now);
        journal.mainLogCursor.reset();
    }
    if (hasRebuilt || version < currentVersion)
        saveJournal(file, journal);
    return journal;
}

bool saveJournal(const Path& file, const ClaudeStatusJournal& journal) {
    JournalFile stored{currentVersion, journal.localStates, journal.cliStates, journal.pendingPermissions};
    if (journal.mainLogCursor) {
        stored.mainLogFileNumber = journal.mainLogCursor->fileNumber;
        stored.mainLogOffset = journal.mainLogCursor->offset;
    }
    try {
        createPrivateFolder(file.parent_path());
        writeFileAtomically(file, encodeJson(stored));
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace velk::claude
