#pragma once

#include "VELK_Zarn_Host/clients/cursor/cursor_application.hpp"
#include "VELK_Zarn_Host/clients/cursor/lifecycle_tracker.hpp"
#include "VELK_Zarn_Host/clients/cursor/transcript.hpp"

namespace velk {

/// One agent task of Cursor's registry.
struct CursorTaskEntry {
    std::string id;
    std::string workspaceID;
    std::string title;
    std::string subtitle;
    Date updatedAt;
    /// Larger is more recent.
    std::int64_t recency = 0;
    /// Its place among all tasks by recency, and that of its section in the sidebar.
    std::size_t recentIndex = 0;
    std::size_t sectionRank = 0;
    bool hasUnreadMessages = false;
    bool hasBlockingPendingActions = false;
    CursorTranscript transcript;
};

/// Reads Cursor's state database. Blocks; throws `CursorIntegrationError`, or the reader's own `Error`.
class CursorComposerHeaderIndex {
public:
    static constexpr std::size_t maximumRows = 500;
    /// All of a listing, as the database reader holds at most.
    static constexpr std::size_t maximumListingBytes = std::size_t{64} << 20;

    explicit CursorComposerHeaderIndex(CursorLocations locations) : locations_(std::move(locations)) {}

    /// The first `limit` tasks, in the order of the sidebar.
    std::vector<CursorTaskEntry> entries(std::size_t limit) const;
    std::optional<std::string> selectedComposerID() const;
    AgentTaskPreview taskPreview(const std::string& composerID, bool isRunning,
                                 std::optional<CursorRunTiming> runTiming) const;

private:
    struct SidebarOrdering;

    /// A failure becomes `verificationFailed` with this sentence.
    std::vector<Json::Object> query(const std::string& statement, const Json::Array& bindings,
                                    std::int64_t rowLimit, const char* failure) const;
    /// The newest rows, in order, without any that is too large to read.
    std::vector<Json::Object> readListing() const;
    void readRows(const std::string& columns, std::span<const Json> ids,
                  std::map<std::string, Json::Object>& rows) const;
    void validateSchema() const;
    SidebarOrdering sidebarOrdering() const;
    /// Absent for a row that is no listed agent task.
    std::optional<CursorTaskEntry> readEntry(const Json& row, const SidebarOrdering& ordering) const;

    CursorLocations locations_;
};

} // namespace velk
