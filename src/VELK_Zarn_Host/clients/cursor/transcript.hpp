#pragma once

#include "base/files.hpp"
#include "base/json.hpp"

#include <functional>

namespace velk {

/// The end of one task's transcript. Blocks; a transcript that cannot be read counts as empty.
class CursorTranscript {
public:
    struct Messages {
        std::string assistant;
        /// The one that the assistant was answering.
        std::optional<std::string> user;
    };

    CursorTranscript(const Path& projectsRoot, const std::string& composerID, const std::string& workspaceID,
                     const Json& header);

    /// Empty when the database's texts would lead out of the projects folder.
    const Path& file() const { return file_; }
    bool latestTurnFailed() const;
    std::optional<Messages> latestMessages() const;

private:
    /// Hands `visit` the records of the tail, newest first, until it returns true; tells whether it did.
    /// `isWhole`, if given, tells whether the tail holds all of the file.
    bool visitNewestFirst(std::int64_t tailBytes, bool* isWhole,
                          const std::function<bool(const Json&)>& visit) const;

    Path file_;
};

/// The string, untrimmed, unless it is blank or no string.
std::optional<std::string> nonBlankText(const Json& value);

} // namespace velk
