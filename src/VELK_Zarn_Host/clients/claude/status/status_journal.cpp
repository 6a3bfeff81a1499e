#include "VELK_Zarn_Host/clients/claude/status/status_journal.hpp"

#include "VELK_Zarn_Host/clients/claude/status/journal_upgrade.hpp"
#include "base/codec.hpp"
#include "base/json_measure.hpp"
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
    /// Left out when empty, as in a journal written before it was kept.
    std::optional<AppliedEventFiles> appliedEventFiles;
    VELK_RECORD(JournalFile, version, localStates, cliStates, pendingPermissions, mainLogFileNumber,
                mainLogOffset, appliedEventFiles);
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

/// What `readJournalFile` takes.
constexpr std::size_t maximumJournalBytes = std::size_t{256} << 20;

AppliedEventFiles newestAppliedEventFiles(const AppliedEventFiles& files) {
    if (files.size() <= maximumAppliedEventFiles)
        return files;
    // In the drain's order, newest first.
    std::vector<std::pair<std::int64_t, std::string_view>> byAge;
    for (const auto& [name, writtenAt] : files)
        byAge.emplace_back(writtenAt, name);
    const auto kept = byAge.begin() + static_cast<std::ptrdiff_t>(maximumAppliedEventFiles);
    std::ranges::nth_element(byAge, kept, std::greater());
    AppliedEventFiles newest;
    for (auto entry = byAge.begin(); entry != kept; ++entry)
        newest.emplace(entry->second, entry->first);
    return newest;
}

/// Keeps the newest `share` of the states of both kinds, and the requests of the sessions kept.
void keepNewest(JournalFile& stored, double share) {
    std::vector<std::pair<Date, std::pair<ObservedStates*, const std::string*>>> byAge;
    for (ObservedStates* states : {&stored.localStates, &stored.cliStates}) {
        for (const auto& [id, state] : *states)
            byAge.push_back({state.updatedAt, {states, &id}});
    }
    const auto kept = static_cast<std::ptrdiff_t>(static_cast<double>(byAge.size()) * share);
    std::ranges::nth_element(byAge, byAge.begin() + kept, std::greater(),
                             [](const auto& entry) { return entry.first; });
    for (auto old = byAge.begin() + kept; old != byAge.end(); ++old)
        old->second.first->erase(*old->second.second);
    std::erase_if(*stored.pendingPermissions, [&](const auto& entry) {
        return !stored.localStates.contains(entry.second.localSessionID);
    });
}

/// A journal that the next start would refuse loses every state at once: the oldest go instead.
std::string readableText(JournalFile& stored) {
    for (std::string text = encodeJson(stored);; text = encodeJson(stored)) {
        const JsonMeasure measure = measureJson(text);
        if (measure.isReadable(maximumJournalBytes) ||
            (stored.localStates.empty() && stored.cliStates.empty()))
            return text;
        keepNewest(stored, 0.9 * std::min(static_cast<double>(JsonLimits::maximumValues) /
                                              static_cast<double>(measure.values),
                                          static_cast<double>(maximumJournalBytes) /
                                              static_cast<double>(measure.bytes)));
    }
}

} // namespace

ClaudeStatusJournal loadJournal(const Path& file, const Path& mainLog, Date now) {
    const auto stored = readJournalFile(file);
    if (!stored)
        return {};

    ClaudeStatusJournal journal{.localStates = stored->localStates,
                                .cliStates = stored->cliStates,
                                .pendingPermissions =
                                    stored->pendingPermissions.value_or(PendingPermissions()),
                                .appliedEventFiles = stored->appliedEventFiles.value_or(AppliedEventFiles())};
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
    if (!journal.appliedEventFiles.empty())
        stored.appliedEventFiles = newestAppliedEventFiles(journal.appliedEventFiles);
    try {
        createPrivateFolder(file.parent_path());
        writeFileAtomically(file, readableText(stored));
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace velk::claude
