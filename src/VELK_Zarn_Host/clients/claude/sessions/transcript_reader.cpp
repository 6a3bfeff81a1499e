#include "VELK_Zarn_Host/clients/claude/sessions/transcript_reader.hpp"

#include "VELK_Zarn_Host/clients/claude/sessions/folder_listing.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

#include <algorithm>

namespace velk::claude {
namespace {

/// A turn's output can push its prompt far back: a first turn alone writes some 140 KiB of copies, and each
/// tool's output is stored twice. The reader steps back this far at a time, and no further than the cap.
constexpr std::uint64_t readingStep = 256 << 10;
constexpr std::uint64_t readingCap = 8 << 20;
constexpr std::size_t maximumAnswerCharacters = 4000;
/// What Claude Code writes as the user's entry when the user stops a turn.
constexpr std::array<std::string_view, 2> interruptionMarkers{"[Request interrupted by user]",
                                                              "[Request interrupted by user for tool use]"};

std::optional<Path> locateTranscript(const Path& root, const std::string& cliSessionID) {
    for (const Path& file : visibleFilesBelow(root)) {
        if (file.filename() == cliSessionID + ".jsonl")
            return file;
    }
    return std::nullopt;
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

bool isHumanPrompt(const Json& entry) {
    if (entry["type"].stringView() != "user")
        return false;
    if (entry["origin"].object())
        return entry["origin"]["kind"].stringView() == "human";
    if (entry.find("toolUseResult") || entry.find("sourceToolAssistantUUID"))
        return false;
    const auto text = userMessageText(entry);
    return !text || std::ranges::find(interruptionMarkers, *text) == interruptionMarkers.end();
}

bool holdsHumanPrompt(std::string_view lines) {
    return std::ranges::any_of(text::split(lines, '\n'), [](std::string_view line) {
        return isHumanPrompt(Json::tryParse(line).value_or(Json()));
    });
}

/// The end of the transcript from its latest prompt on, or as much of it as the cap allows.
std::string readSinceLatestPrompt(const Path& path) {
    try {
        const ReadableFile file(path);
        const std::uint64_t size = file.size();
        std::uint64_t start = size;
        // Lines that begin before this offset are yet to be looked at.
        std::uint64_t unseen = size;
        while (start > 0 && size - start < readingCap) {
            start -= std::min(start, readingStep);
            const std::string piece = file.read(start, unseen - start);
            // The piece's first line is cut unless the file begins there.
            const std::size_t firstLine = start == 0 ? 0 : piece.find('\n');
            if (firstLine == std::string::npos)
                continue;
            const std::size_t lines = start == 0 ? 0 : firstLine + 1;
            if (holdsHumanPrompt(std::string_view(piece).substr(lines)))
                break;
            unseen = start + lines;
        }
        return file.read(start, size - start);
    } catch (const FileError&) {
        return {};
    }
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
    auto turn = file ? parseLatestTurn(readSinceLatestPrompt(*file)) : std::nullopt;
    if (turn && isInProgress)
        turn->completedAt.reset();
    return turn;
}

} // namespace velk::claude
