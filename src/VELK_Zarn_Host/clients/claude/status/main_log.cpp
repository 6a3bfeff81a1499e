#include "VELK_Zarn_Host/clients/claude/status/main_log.hpp"

#include "base/text.hpp"

#include <sys/stat.h>

namespace velk::claude {
namespace {

using enum ClaudeObservedPhase;

/// The lines that tell something are short; a longer one is skipped rather than held.
constexpr std::size_t maximumLineLength = 1 << 20;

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
    return text::sanitized(text::firstWord(bytes));
}

std::optional<std::string> sessionWord(const std::optional<Cut>& cut) {
    std::string word = cut ? firstWord(cut->after) : std::string();
    return word.starts_with("local_") && isIdentifier(word) ? std::optional(std::move(word)) : std::nullopt;
}

std::optional<MainLogEvent> parseRequest(std::string_view line) {
    const auto request = cutAt(line, "Emitted tool permission request ");
    const auto session = request ? cutAt(request->after, " in session ") : std::nullopt;
    const auto subject = session ? cutAt(session->before, " for ") : std::nullopt;
    const auto sessionID = sessionWord(session);
    if (!subject || !sessionID)
        return std::nullopt;
    std::string requestID = text::sanitized(subject->before);
    std::string toolName = text::sanitized(subject->after);
    if (!isIdentifier(requestID) || !isIdentifier(toolName))
        return std::nullopt;
    return main_log::PermissionRequested{std::move(requestID), {*sessionID, std::move(toolName)}};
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
                                         MainLogTail& tail,
                                         const std::function<void(const MainLogEvent&)>& apply) {
    const auto applyLine = [&](std::string_view line) {
        if (line.size() > maximumLineLength)
            return;
        if (const auto event = parseMainLogLine(line))
            apply(*event);
    };
    std::optional<MainLogCursor> reached;
    try {
        const ReadableFile file(log);
        const std::uint64_t size = file.size();
        const bool fits = cursor && cursor->fileNumber == fileNumber(file) && cursor->offset <= size;
        reached = fits ? *cursor : MainLogCursor{fileNumber(file), 0};
        if (tail.lineStart != *reached || tail.scanned < reached->offset || tail.scanned > size)
            tail = {.lineStart = *reached, .scanned = reached->offset};

        while (tail.scanned < size) {
            const std::uint64_t count = std::min<std::uint64_t>(main_log::chunkBytes, size - tail.scanned);
            const std::string chunk = file.read(tail.scanned, count);
            std::string_view rest = chunk;
            for (std::size_t lineFeed = rest.find('\n'); lineFeed != std::string_view::npos;
                 lineFeed = rest.find('\n')) {
                const std::string_view piece = rest.substr(0, lineFeed);
                if (std::exchange(tail.isOverlong, false)) {
                    // Its end is all that is left of it.
                } else if (tail.partial.empty()) {
                    applyLine(piece);
                } else {
                    applyLine(tail.partial.append(piece));
                }
                tail.partial = {};
                rest.remove_prefix(lineFeed + 1);
                reached->offset = tail.scanned + (chunk.size() - rest.size());
                tail.lineStart = *reached;
            }
            if (!tail.isOverlong && tail.partial.size() + rest.size() > maximumLineLength) {
                tail.isOverlong = true;
                tail.partial = {};
            } else if (!tail.isOverlong) {
                tail.partial.append(rest);
            }
            tail.scanned += chunk.size();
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
        const std::uint64_t start = file.size() - std::min<std::uint64_t>(file.size(), main_log::chunkBytes);
        const std::size_t lineFeed = file.read(start, file.size() - start).rfind('\n');
        return MainLogCursor{fileNumber(file),
                             lineFeed == std::string::npos ? file.size() : start + lineFeed + 1};
    } catch (const FileError&) {
        return std::nullopt;
    }
}

} // namespace velk::claude
