#include "VELK_Zarn_Host/clients/claude/sessions/transcript_reader.hpp"

#include "VELK_Zarn_Host/clients/claude/sessions/folder_listing.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

#include <algorithm>

namespace velk::claude {
namespace {

constexpr std::uint64_t tailBytes = 256 << 10;
constexpr std::size_t maximumAnswerCharacters = 4000;

std::optional<Path> locateTranscript(const Path& root, const std::string& cliSessionID) {
    for (const Path& file : visibleFilesBelow(root)) {
        if (file.filename() == cliSessionID + ".jsonl")
            return file;
    }
    return std::nullopt;
}

std::string readTranscriptTail(const Path& path) {
    try {
        const ReadableFile file(path);
        const std::uint64_t count = std::min(file.size(), tailBytes);
        return file.read(file.size() - count, count);
    } catch (const FileError&) {
        return {};
    }
}

bool isHumanPrompt(const Json& entry) {
    if (entry["type"].stringView() != "user")
        return false;
    if (entry["origin"].object())
        return entry["origin"]["kind"].stringView() == "human";
    return !entry.find("toolUseResult") && !entry.find("sourceToolAssistantUUID");
}

/// Absent unless the content is a list of blocks.
std::optional<std::string> textOfBlocks(const Json& content) {
    if (!content.array())
        return std::nullopt;
    std::vector<std::string_view> texts;
    for (const Json& block : content.elements()) {
        if (!block.object())
            return std::nullopt;
        if (const auto text = block["text"].stringView(); text && block["type"].stringView() == "text")
            texts.push_back(*text);
    }
    return text::join(texts, "\n");
}

std::optional<std::string> userMessageText(const Json& entry) {
    const Json& content = entry["message"]["content"];
    const auto text = textOfBlocks(content);
    return text && !text->empty() ? text : content.string();
}

std::optional<Date> entryTimestamp(const Json& entry) {
    return Date::parseISO8601(entry["timestamp"].stringView().value_or(""));
}

void addAssistantEntry(ClaudeAssistantTurnSnapshot& turn, const Json& entry) {
    const auto text = textOfBlocks(entry["message"]["content"]);
    if (!text)
        return;
    if (const auto answer = text::trimmed(*text); !answer.empty())
        turn.text = text::firstCharacters(answer, maximumAnswerCharacters);
    if (const auto time = entryTimestamp(entry);
        time && entry["message"]["stop_reason"].stringView() == "end_turn")
        turn.completedAt = time;
}

} // namespace

std::optional<ClaudeAssistantTurnSnapshot> parseLatestTurn(std::string_view transcript) {
    ClaudeAssistantTurnSnapshot turn;
    for (const std::string_view line : text::split(transcript, '\n')) {
        const Json entry = Json::tryParse(line).value_or(Json());
        if (isHumanPrompt(entry))
            turn = {.userMessage = userMessageText(entry), .startedAt = entryTimestamp(entry)};
        else if (entry["type"].stringView() == "assistant")
            addAssistantEntry(turn, entry);
    }
    return turn.text.empty() ? std::nullopt : std::optional(std::move(turn));
}

std::optional<ClaudeAssistantTurnSnapshot>
latestAssistantTurn(const Path& transcriptRoot, const ClaudeDesktopSessionRecord& record, bool isInProgress) {
    const auto file =
        record.cliSessionId ? locateTranscript(transcriptRoot, *record.cliSessionId) : std::nullopt;
    auto turn = file ? parseLatestTurn(readTranscriptTail(*file)) : std::nullopt;
    if (turn && isInProgress)
        turn->completedAt.reset();
    return turn;
}

} // namespace velk::claude
