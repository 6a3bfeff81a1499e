#include "VELK_Zarn_Host/clients/claude/sessions/session_store.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/folder_listing.hpp"
#include "base/codec.hpp"
#include "base/identifier.hpp"
#include "base/utility.hpp"

#include <sys/stat.h>

#include <unordered_set>

namespace velk::claude {
namespace {

constexpr std::int64_t maximumFileBytes = 10 << 20;
/// File times advance in ticks, so a second write within one tick would go unnoticed.
constexpr Duration timestampResolution = 50ms;

bool isSessionFile(std::string_view name) {
    return name.starts_with("local_") && name.ends_with(".json");
}

bool isWithinLastTick(const timespec& time) {
    const auto changed = std::chrono::seconds(time.tv_sec) + Duration(time.tv_nsec);
    return std::chrono::abs(std::chrono::system_clock::now().time_since_epoch() - changed) <
           timestampResolution;
}

bool isListedBefore(const ClaudeDesktopSessionRecord& left, const ClaudeDesktopSessionRecord& right) {
    return std::tie(right.lastActivityAt, left.sessionId) < std::tie(left.lastActivityAt, right.sessionId);
}

/// A record is known by its id: without one it is none. Any other id or name past the bound counts as absent,
/// since each is kept and sent with every state.
std::optional<ClaudeDesktopSessionRecord> withIdentifiers(std::optional<ClaudeDesktopSessionRecord> record) {
    if (!record || !isIdentifier(record->sessionId))
        return std::nullopt;
    for (std::optional<std::string>* field :
         {&record->cliSessionId, &record->model, &record->effort, &record->permissionMode})
        *field = identifierOrAbsent(std::move(*field));
    if (record->bridgeSessionIds)
        std::erase_if(*record->bridgeSessionIds, [](const std::string& id) { return !isIdentifier(id); });
    return record;
}

} // namespace

std::shared_ptr<const SessionRecords> ClaudeDesktopSessionStore::currentSessions() {
    // In the listing's order, which settles which of two files that share an identifier stays.
    std::vector<const ClaudeDesktopSessionRecord*> listed;
    bool isUnchanged = listed_ != nullptr;
    ++generation_;
    std::size_t sessionFiles = 0;
    forEachVisibleFileBelow(sessionRoot(paths_), [&](std::string_view name, const std::string& file) {
        if (!isSessionFile(name))
            return;
        ++sessionFiles;
        // Updated in place, so that an idle listing allocates next to nothing.
        Entry& entry = entries_[file];
        isUnchanged &= refresh(file, entry);
        entry.generation = generation_;
        if (entry.record && !entry.record->isArchived.value_or(false))
            listed.push_back(&*entry.record);
    });
    if (entries_.size() != sessionFiles) {
        // Some are gone.
        isUnchanged = false;
        std::erase_if(entries_, [&](const auto& known) { return known.second.generation != generation_; });
    }
    if (isUnchanged)
        return listed_;

    SessionRecords records;
    records.reserve(listed.size());
    for (const ClaudeDesktopSessionRecord* record : listed)
        records.push_back(*record);
    std::ranges::stable_sort(records, isListedBefore);
    std::unordered_set<std::string> seen;
    std::erase_if(records, [&](const auto& record) { return !seen.insert(record.sessionId).second; });
    listed_ = std::make_shared<const SessionRecords>(std::move(records));
    return listed_;
}

bool ClaudeDesktopSessionStore::refresh(const std::string& file, Entry& entry) {
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumFileBytes) {
        // One that could not be read before either is no change.
        const bool wasUnreadable = entry.generation != 0 && !entry.version && !entry.record;
        entry.version.reset();
        entry.record.reset();
        return wasUnreadable;
    }

    const FileVersion version{status.st_ino, status.st_size, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    if (entry.version == version)
        return true;

    ++fileReadCount_;
    entry.version = isWithinLastTick(status.st_ctim) ? std::nullopt : std::optional(version);
    try {
        entry.record = withIdentifiers(
            tryDecodeJson<ClaudeDesktopSessionRecord>(readFile(Path(file), maximumFileBytes)));
    } catch (const FileError&) {
        entry.record.reset();
    }
    return false;
}

} // namespace velk::claude
