#include "VELK_Zarn_Host/clients/cursor/composer_header_index.hpp"

#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "automation/read_only_storage.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "base/utility.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using enum ClientActionFailure;

void verify(bool holds, const char* sentence) {
    if (!holds)
        throw CursorIntegrationError(verificationFailed, sentence);
}

Json parseHeader(std::string_view value, const std::string& composerID) {
    Json header = Json::parse(value);
    verify(header["composerId"] == composerID, "Cursor's task header is invalid");
    return header;
}

/// Cut as every agent's task titles are, since each goes to every controller in every state.
std::string titleOf(const Json& header) {
    return boundedTaskTitle(nonBlankText(header["name"]).value_or("Untitled task"));
}

bool isListedAgent(const Json& header) {
    return header["unifiedMode"] == "agent" && header["isEphemeral"] != true && header["isProject"] != true &&
           (header["isDraft"] != true || header["hasBeenInSidebar"] == true);
}

std::optional<Date> lastUpdateOf(const Json& row) {
    const auto milliseconds = row["lastUpdatedAt"].integer();
    if (milliseconds < 1)
        return std::nullopt;
    return Date::fromMillisecondsSince1970(static_cast<double>(*milliseconds));
}

std::optional<std::string> firstTrackedRepository(const Json& header) {
    const Json::Array& repositories = header["trackedGitRepos"].elements();
    if (!std::ranges::all_of(repositories, [](const Json& repository) { return repository.object(); }))
        return std::nullopt;
    const auto found = std::ranges::find_if(
        repositories, [](const Json& repository) { return repository["repoPath"].stringView().has_value(); });
    return found == repositories.end() ? std::nullopt : (*found)["repoPath"].string();
}

std::string lowercasedLastComponent(std::string_view path) {
    const auto components = text::split(path, '/');
    return text::lowercased(components.empty() ? path : components.back());
}

} // namespace

struct CursorComposerHeaderIndex::SidebarOrdering {
    /// Empty unless the sidebar is grouped by repository. Each key is looked at once, for every row.
    explicit SidebarOrdering(const std::vector<std::string>& sectionOrder = {}) : count(sectionOrder.size()) {
        for (std::size_t rank = 0; rank < sectionOrder.size(); ++rank) {
            const std::string& key = sectionOrder[rank];
            if (key.starts_with("repo:"))
                repositories.try_emplace(lowercasedLastComponent(key), rank);
            else if (key.starts_with("workspace:"))
                workspaces.try_emplace(key.substr(std::string_view("workspace:").size()), rank);
        }
    }

    /// A task of no named section follows all of them.
    std::size_t sectionRank(const Json& header, const std::string& workspaceID) const {
        const auto repository = firstTrackedRepository(header);
        const std::size_t* rank = repository ? lookUp(repositories, lowercasedLastComponent(*repository))
                                             : lookUp(workspaces, workspaceID);
        return rank ? *rank : count;
    }

    std::size_t count = 0;
    /// The first rank of each repository's last path component, lowercased, and of each workspace.
    std::map<std::string, std::size_t, std::less<>> repositories;
    std::map<std::string, std::size_t, std::less<>> workspaces;
};

std::vector<Json::Object> CursorComposerHeaderIndex::query(const std::string& statement,
                                                           const Json::Array& bindings, std::int64_t rowLimit,
                                                           const char* failure) const {
    try {
        return ReadOnlyStorage::query(locations_.databaseURL, statement, bindings, rowLimit);
    } catch (const Error&) {
        throw CursorIntegrationError(verificationFailed, failure);
    }
}

std::vector<Json::Object> CursorComposerHeaderIndex::readListing() const {
    constexpr const char* notQueried = "Cursor's recent tasks could not be queried";
    constexpr std::string_view columns = "composerId, workspaceId, createdAt, lastUpdatedAt, recency, value";
    const std::string newest = fmt::format("FROM composerHeaders WHERE isArchived = 0 AND isSubagent = 0 "
                                           "ORDER BY recency DESC, composerId ASC LIMIT {}",
                                           maximumRows);
    try {
        return ReadOnlyStorage::query(locations_.databaseURL, fmt::format("SELECT {} {}", columns, newest),
                                      {}, maximumRows, maximumListingBytes);
    } catch (const ResultTooLargeError&) {
        // Some row is too large to read. Sorted, every row is built whole, so the order is read apart.
    } catch (const Error&) {
        throw CursorIntegrationError(verificationFailed, notQueried);
    }
    Json::Array ids;
    for (const Json row : query(fmt::format("SELECT composerId {}", newest), {}, maximumRows, notQueried))
        ids.push_back(row["composerId"]);
    std::map<std::string, Json::Object> byID;
    readRows(std::string(columns), ids, byID);

    std::vector<Json::Object> rows;
    for (const Json& id : ids) {
        if (auto found = byID.find(id.string().value_or("")); found != byID.end())
            rows.push_back(std::move(found->second));
    }
    return rows;
}

void CursorComposerHeaderIndex::readRows(const std::string& columns, std::span<const Json> ids,
                                         std::map<std::string, Json::Object>& rows) const {
    if (ids.empty())
        return;
    std::string marks = "?";
    for (std::size_t index = 1; index < ids.size(); ++index)
        marks += ", ?";
    try {
        for (Json::Object& row : ReadOnlyStorage::query(
                 locations_.databaseURL,
                 fmt::format("SELECT {} FROM composerHeaders WHERE composerId IN ({})", columns, marks),
                 Json::Array(ids.begin(), ids.end()), static_cast<std::int64_t>(ids.size()),
                 maximumListingBytes)) {
            std::string id = Json(row)["composerId"].string().value_or("");
            rows.insert_or_assign(std::move(id), std::move(row));
        }
    } catch (const ResultTooLargeError&) {
        // Read again in tenths, down to the row that is left out alone.
        if (ids.size() == 1)
            return;
        const std::size_t step = std::max<std::size_t>(1, ids.size() / 10);
        for (std::size_t start = 0; start < ids.size(); start += step)
            readRows(columns, ids.subspan(start, std::min(step, ids.size() - start)), rows);
    } catch (const Error&) {
        throw CursorIntegrationError(verificationFailed, "Cursor's recent tasks could not be queried");
    }
}

void CursorComposerHeaderIndex::validateSchema() const {
    static const std::set<std::string> requiredColumns{"composerId",    "workspaceId",  "createdAt",
                                                       "lastUpdatedAt", "isArchived",   "isSubagent",
                                                       "recency",       "checkpointAt", "value"};
    std::set<std::string> columns;
    for (const Json row : query("PRAGMA table_info(composerHeaders)", {}, 100,
                                "Cursor's task schema could not be inspected")) {
        if (const auto name = row["name"].string())
            columns.insert(*name);
    }
    if (columns != requiredColumns)
        throw CursorIntegrationError(incompatibleVersion, "Cursor's task registry schema is not supported");
}

CursorComposerHeaderIndex::SidebarOrdering CursorComposerHeaderIndex::sidebarOrdering() const {
    constexpr const char* notQueried = "Cursor's sidebar settings could not be queried";
    const auto rows =
        query("SELECT value FROM ItemTable WHERE key = 'cursor/glassSidebarSettings'", {}, 1, notQueried);
    verify(!rows.empty(), notQueried);
    const Json settings = Json::parse(Json(rows.front())["value"].string().value_or("null"));
    verify(settings["groupBy"].string() && settings["sortAgentsBy"].string(),
           "Cursor's sidebar ordering settings are unavailable");
    if (settings["sortAgentsBy"] != "updated")
        throw CursorIntegrationError(incompatibleVersion,
                                     "Cursor task keys require the sidebar to be sorted by Updated");

    auto orders =
        tryFromJson<std::map<std::string, std::vector<std::string>>>(settings["sectionOrderByGroupBy"]);
    return orders && settings["groupBy"] == "repository" ? SidebarOrdering((*orders)["repository"])
                                                         : SidebarOrdering();
}

std::optional<CursorTaskEntry> CursorComposerHeaderIndex::readEntry(const Json& row,
                                                                    const SidebarOrdering& ordering) const {
    constexpr const char* invalidDate = "Cursor's task registry contains an invalid date";
    const auto id = row["composerId"].string();
    const auto workspaceID = row["workspaceId"].string();
    verify(id && workspaceID && row["value"].stringView(), "Cursor's task registry contains an invalid row");
    verify(!id->empty() && !workspaceID->empty(), "Cursor's task registry contains an empty ID");
    const Json header = parseHeader(*row["value"].stringView(), *id);
    if (!isListedAgent(header))
        return std::nullopt;

    const auto createdAt = row["createdAt"].integer();
    const auto recency = row["recency"].integer();
    verify(createdAt && recency, invalidDate);
    const auto lastUpdate = lastUpdateOf(row);
    if (!lastUpdate)
        return std::nullopt;
    verify(recency >= 0, invalidDate);

    return CursorTaskEntry{
        .id = *id,
        .workspaceID = *workspaceID,
        .title = titleOf(header),
        .subtitle = boundedTaskTitle(nonBlankText(header["subtitle"]).value_or("Local")),
        .updatedAt = std::max(*lastUpdate, Date::fromMillisecondsSince1970(static_cast<double>(*createdAt))),
        .recency = *recency,
        .sectionRank = ordering.sectionRank(header, *workspaceID),
        .hasUnreadMessages = header["hasUnreadMessages"] == true,
        .hasBlockingPendingActions = header["hasBlockingPendingActions"] == true,
        .transcript = {locations_.projectsRoot, *id, *workspaceID, header}};
}

std::vector<CursorTaskEntry> CursorComposerHeaderIndex::entries(std::size_t limit) const {
    if (limit < 1 || limit > maximumRows)
        throw CursorIntegrationError(invalidRequest, "Cursor task limit is invalid");
    validateSchema();
    const SidebarOrdering ordering = sidebarOrdering();

    std::vector<CursorTaskEntry> tasks;
    // The newest only: more would leave the whole listing unread.
    for (Json::Object& row : readListing()) {
        if (auto entry = readEntry(std::move(row), ordering)) {
            entry->recentIndex = tasks.size();
            tasks.push_back(std::move(*entry));
        }
    }
    std::ranges::stable_sort(tasks, {}, &CursorTaskEntry::sectionRank);
    tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(std::min(limit, tasks.size())), tasks.end());
    return tasks;
}

std::optional<std::string> CursorComposerHeaderIndex::selectedComposerID() const {
    const auto rows =
        ReadOnlyStorage::query(locations_.databaseURL, "SELECT value FROM ItemTable WHERE key = ?",
                               {"cursor/glass.selectedAgent"}, 1);
    if (rows.empty())
        return std::nullopt;
    const Json row = rows.front();
    verify(row["value"].stringView().has_value(), "Cursor's selected task is invalid");
    return nonBlankText(row["value"]);
}

AgentTaskPreview CursorComposerHeaderIndex::taskPreview(const std::string& composerID, bool isRunning,
                                                        std::optional<CursorRunTiming> runTiming) const {
    validateSchema();
    const auto rows =
        query("SELECT workspaceId, lastUpdatedAt, value FROM composerHeaders WHERE composerId = ? LIMIT 1",
              {composerID}, 1, "Cursor's task preview could not be queried");
    const Json row = rows.empty() ? Json() : rows.front();
    const auto workspaceID = row["workspaceId"].string();
    if (!workspaceID || !row["value"].stringView())
        throw CursorIntegrationError(targetNotFound, "That Cursor task is no longer available");
    const Json header = parseHeader(*row["value"].stringView(), composerID);
    auto messages =
        CursorTranscript(locations_.projectsRoot, composerID, *workspaceID, header).latestMessages();
    if (!messages)
        throw CursorIntegrationError(messagePreviewUnavailable,
                                     "Cursor's latest assistant message is unavailable");

    AgentTaskPreview preview{.taskID = composerID,
                             .title = titleOf(header),
                             .latestUserMessage = std::move(messages->user),
                             .latestAssistantMessage = std::move(messages->assistant)};
    // A run whose end was never logged says nothing about a task that has stopped.
    if (runTiming && (isRunning || runTiming->completedAt))
        preview.turnStartedAt = runTiming->startedAt;
    if (!isRunning)
        preview.turnCompletedAt = preview.turnStartedAt ? runTiming->completedAt : lastUpdateOf(row);
    return preview;
}

} // namespace velk
