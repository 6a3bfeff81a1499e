#include "VELK_Zarn_Host/clients/cursor/transcript.hpp"

#include "automation/read_only_storage.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

constexpr std::int64_t failureTailBytes = 65'536;
constexpr std::int64_t messageTailBytes = 262'144;
/// A tool's record may hold a whole file: the tail is read again, four times longer each time, up to this.
constexpr std::int64_t maximumMessageTailBytes = std::int64_t{16} << 20;

bool isOneComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == name.npos;
}

std::string projectFolderName(const std::string& workspaceID, const Json& header) {
    auto folder = header["workspaceIdentifier"]["uri"]["fsPath"].string();
    if (!folder)
        return workspaceID;
    folder->erase(0, folder->find_first_not_of('/'));
    folder->erase(folder->find_last_not_of('/') + 1);
    return text::replacing(*folder, "/", "-");
}

std::optional<std::string> messageText(const Json& record, std::string_view role) {
    if (record["role"] != role)
        return std::nullopt;
    std::vector<std::string> paragraphs;
    for (const Json& item : record["message"]["content"].elements()) {
        if (auto paragraph = nonBlankText(item["text"]); paragraph && item["type"] == "text")
            paragraphs.push_back(std::move(*paragraph));
    }
    return paragraphs.empty() ? std::nullopt : std::optional(text::join(paragraphs, "\n\n"));
}

} // namespace

std::optional<std::string> nonBlankText(const Json& value) {
    return text::trimmed(value.stringView().value_or("")).empty() ? std::nullopt : value.string();
}

CursorTranscript::CursorTranscript(const Path& projectsRoot, const std::string& composerID,
                                   const std::string& workspaceID, const Json& header) {
    if (const std::string project = projectFolderName(workspaceID, header);
        isOneComponent(project) && isOneComponent(composerID))
        file_ = projectsRoot / project / "agent-transcripts" / composerID / (composerID + ".jsonl");
}

bool CursorTranscript::visitNewestFirst(std::int64_t tailBytes, bool* isWhole,
                                        const std::function<bool(const Json&)>& visit) const {
    std::string tail;
    try {
        tail = ReadOnlyStorage::readLastBytes(file_, tailBytes);
    } catch (const Error&) {
        return false;
    }
    if (isWhole)
        *isWhole = std::cmp_less(tail.size(), tailBytes);
    // Each line is parsed only when its turn comes: held all at once, a tail of many small records costs
    // many times its size.
    for (std::string_view rest = tail; !rest.empty();) {
        const std::size_t lineEnd = rest.rfind('\n');
        const std::string_view line = lineEnd == rest.npos ? rest : rest.substr(lineEnd + 1);
        rest = rest.substr(0, lineEnd == rest.npos ? 0 : lineEnd);
        if (line.empty())
            continue;
        if (const auto record = Json::tryParse(line); record && visit(*record))
            return true;
    }
    return false;
}

bool CursorTranscript::latestTurnFailed() const {
    bool failed = false;
    visitNewestFirst(failureTailBytes, nullptr, [&](const Json& record) {
        if (record["type"] != "turn_ended")
            return false;
        failed = record["status"] == "error";
        return true;
    });
    return failed;
}

std::optional<CursorTranscript::Messages> CursorTranscript::latestMessages() const {
    for (std::int64_t tailBytes = messageTailBytes;; tailBytes *= 4) {
        bool isWhole = false;
        std::optional<Messages> messages;
        visitNewestFirst(std::min(tailBytes, maximumMessageTailBytes), &isWhole, [&](const Json& record) {
            auto found = messageText(record, messages ? "user" : "assistant");
            if (found && messages)
                messages->user = std::move(found);
            else if (found)
                messages = Messages{std::move(*found)};
            return messages && messages->user;
        });
        if (messages || isWhole || tailBytes >= maximumMessageTailBytes)
            return messages;
    }
}

} // namespace velk
