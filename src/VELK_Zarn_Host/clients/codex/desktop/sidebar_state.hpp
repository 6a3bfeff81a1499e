#pragma once

#include "base/background.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

#include <set>

namespace velk {

using CodexThreadIDs = std::set<std::string>;

/// What the desktop application keeps about its sidebar in its global-state file.
struct ChatGPTSidebarState {
    /// In the order in which they are shown.
    std::vector<std::string> pinnedThreadIDs;
    /// The tasks that the user has arranged by hand, which follow the pinned ones.
    std::vector<std::string> orderedThreadIDs;
    CodexThreadIDs unreadThreadIDs;
    CodexThreadIDs newlyCreatedThreadIDs;
};

enum class ChatGPTSidebarStateFailure { unavailable, invalidFormat };
std::string_view errorDescription(ChatGPTSidebarStateFailure failure);
using ChatGPTSidebarStateError = CodedError<ChatGPTSidebarStateFailure>;

struct ChatGPTSidebarStateReader {
    Path stateURL;

    static Path defaultStateFileURL(const Path& home) { return home / ".codex/.codex-global-state.json"; }

    /// A missing key reads as empty. Throws `ChatGPTSidebarStateError`.
    Task<ChatGPTSidebarState> read() const;
};

} // namespace velk
