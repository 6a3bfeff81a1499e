#pragma once

#include "base/files.hpp"
#include "base/task.hpp"

namespace velk {

struct CodexStoredThreadSettings {
    std::string model;
    std::string reasoningEffort;
};

/// Reads what the App Server does not list from the runtime's state database.
struct CodexThreadSettingsReader {
    Path databaseURL;

    /// Absent unless both values can be read.
    Task<std::optional<CodexStoredThreadSettings>> readSettings(std::string threadID) const;
};

} // namespace velk
