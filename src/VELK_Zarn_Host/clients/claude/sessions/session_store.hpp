#pragma once

#include "VELK_Zarn_Host/clients/claude/sessions/session_record.hpp"
#include "platform/paths.hpp"

#include <memory>
#include <unordered_map>

namespace velk::claude {

/// Reads Claude Desktop's session files, each again only once it has changed. It waits for the disk.
class ClaudeDesktopSessionStore {
public:
    explicit ClaudeDesktopSessionStore(Paths paths) : paths_(std::move(paths)) {}

    /// Newest first, without broken and archived ones. Of those that share an identifier the newest stays.
    SessionRecords loadSessions() { return *currentSessions(); }
    /// The same listing, shared: the very one of the last call as long as no file has changed.
    std::shared_ptr<const SessionRecords> currentSessions();

    /// How many times a file has been opened so far.
    std::size_t fileReadCount() const { return fileReadCount_; }

private:
    struct FileVersion {
        std::uint64_t fileNumber = 0;
        std::int64_t size = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        bool operator==(const FileVersion&) const = default;
    };
    struct Entry {
        /// Absent when the file is to be read again whatever its version.
        std::optional<FileVersion> version;
        std::optional<ClaudeDesktopSessionRecord> record;
        /// Of the last listing that found the file; 0 for one not listed yet.
        std::uint64_t generation = 0;
    };

    /// Reads the file again if it has changed; tells whether the entry stayed as it was.
    bool refresh(const std::string& file, Entry& entry);

    Paths paths_;
    std::unordered_map<std::string, Entry> entries_;
    std::shared_ptr<const SessionRecords> listed_;
    std::uint64_t generation_ = 0;
    std::size_t fileReadCount_ = 0;
};

} // namespace velk::claude
