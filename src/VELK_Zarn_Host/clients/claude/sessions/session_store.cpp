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

bool isSessionFile(const Path& file) {
    const std::string name = file.filename();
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

SessionRecords ClaudeDesktopSessionStore::loadSessions() {
    SessionRecords records;
    std::unordered_map<std::string, Entry> entries;
    for (const Path& file : visibleFilesBelow(sessionRoot(paths_))) {
        if (!isSessionFile(file))
            continue;
        const auto& record = (entries[file.native()] = load(file)).record;
        if (record && !record->isArchived.value_or(false))
            records.push_back(*record);
    }
    entries_ = std::move(entries);

    std::ranges::stable_sort(records, isListedBefore);
    std::unordered_set<std::string> seen;
    std::erase_if(records, [&](const auto& record) { return !seen.insert(record.sessionId).second; });
    return records;
}

ClaudeDesktopSessionStore::Entry ClaudeDesktopSessionStore::load(const Path& file) {
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumFileBytes)
        return {};

    const FileVersion version{status.st_ino, status.st_size, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    if (Entry* known = lookUp(entries_, file.native()); known && known->version == version)
        return std::move(*known);

    ++fileReadCount_;
    try {
        return {.version = isWithinLastTick(status.st_ctim) ? std::nullopt : std::optional(version),
                .record = withIdentifiers(
                    tryDecodeJson<ClaudeDesktopSessionRecord>(readFile(file, maximumFileBytes)))};
    } catch (const FileError&) {
        return {};
    }
}

} // namespace velk::claude
