#include "VELK_Zarn_Host/clients/claude/status/main_log.hpp"

#include "base/text.hpp"

#include <sys/stat.h>

namespace velk::claude {
namespace {

using enum ClaudeObservedPhase;

constexpr std::size_t chunkBytes = 256 << 10;

constexpr std::pair<std::string_view, ClaudeObservedPhase> phaseMarkers[] = {
    {"Starting local session ", active},
    {"Sending message to session ", active},
    {"Interrupting session ", idle},
    {"[Stop hook] Query completed for session ", completedUnread},
};

struct Cut {
    std::string_view before;
    std::string_view after;
};

std::optional<Cut> cutAt(std::string_view text, std::string_view marker) {
    const std::size_t position = text.find(marker);
    if (position == std::string_view::npos)
        return std::nullopt;
    return Cut{text.substr(0, position), text.substr(position + marker.size())};
}

std::string firstWord(std::string_view bytes) {
    const std::string valid = text::sanitized(bytes);
    const auto words = text::words(valid);
    return words.empty() ? std::string() : std::string(words.front());
}

std::optional<std::string> sessionWord(const std::optional<Cut>& cut) {
    std::string word = cut ? firstWord(cut->after) : std::string();
    return word.starts_with("local_") ? std::optional(std::move(word)) : std::nullopt;
}

std::optional<MainLogEvent> parseRequest(std::string_view line) {
    const auto request = cutAt(line, "Emitted tool permission request ");
    const auto session = request ? cutAt(request->after, " in session ") : std::nullopt;
    const auto subject = session ? cutAt(session->before, " for ") : std::nullopt;
    const auto sessionID = sessionWord(session);
    if (!subject || subject->before.empty() || subject->after.empty() || !sessionID)
        return std::nullopt;
    return main_log::PermissionRequested{text::sanitized(subject->before),
                                         {*sessionID, text::sanitized(subject->after)}};
}

std::optional<MainLogEvent> parseAnswer(std::string_view line) {
    const auto response = cutAt(line, "Received permission response for ");
    const auto answer = response ? cutAt(response->after, ":") : std::nullopt;
    const std::string decision = answer ? text::lowercased(firstWord(answer->after)) : std::string();
    if (decision.empty() || answer->before.empty())
        return std::nullopt;
    return main_log::PermissionAnswered{text::sanitized(answer->before), decision == "deny" ? idle : active};
}

/// Of the file that is open, which may no longer be the one at its path.
std::uint64_t fileNumber(const ReadableFile& file) {
    struct stat status{};
    return ::fstat(file.descriptor(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

std::optional<MainLogEvent> parseMainLogLine(std::string_view line) {
    for (const auto& [marker, phase] : phaseMarkers) {
        if (const auto sessionID = sessionWord(cutAt(line, marker)))
            return main_log::PhaseChanged{*sessionID, phase};
    }
    const auto request = parseRequest(line);
    return request ? request : parseAnswer(line);
}

std::optional<MainLogCursor> readMainLog(const Path& log, std::optional<MainLogCursor> cursor,
                                         const std::function<void(const MainLogEvent&)>& apply) {
    std::optional<MainLogCursor> reached;
    try {
        const ReadableFile file(log);
        const bool fits = cursor && cursor->fileNumber == fileNumber(file) && cursor->offset <= file.size();
        reached = fits ? *cursor : MainLogCursor{fileNumber(file), 0};

        std::string unread;
        for (std::uint64_t offset = reached->offset; offset < file.size(); offset += chunkBytes) {
            const std::uint64_t count = std::min<std::uint64_t>(chunkBytes, file.size() - offset);
            const std::string chunk = file.read(offset, count);
            unread += chunk;
            if (text::contains(chunk, "\n")) {
                const std::size_t complete = unread.rfind('\n') + 1;
                for (const auto line : text::split(std::string_view(unread).substr(0, complete), '\n')) {
                    if (const auto event = parseMainLogLine(line))
                        apply(*event);
                }
                reached->offset += complete;
                unread.erase(0, complete);
            }
            if (chunk.size() < count)
                break;
        }
    } catch (const FileError&) {
        // What was applied before the failure still counts as read.
    }
    return reached;
}

std::optional<MainLogCursor> endOfMainLog(const Path& log) {
    try {
        const ReadableFile file(log);
        const std::uint64_t start = file.size() - std::min<std::uint64_t>(file.size(), chunkBytes);
        const std::size_t lineFeed = file.read(start, file.size() - start).rfind('\n');
        return MainLogCursor{fileNumber(file),
                             lineFeed == std::string::npos ? file.size() : start + lineFeed + 1};
    } catch (const FileError&) {
        return std::nullopt;
    }
}

} // namespace velk::claude
