#pragma once

#include "base/files.hpp"

namespace velk {

/// Where this user's files are.
struct Paths {
    Path home;
    /// Private to the user.
    Path temporary;
    /// The parent of every application's settings folder.
    Path configuration;
    /// The host's own folder, which may not exist yet. `HostInstance` gives it.
    Path product;

    /// Another application's data folder. It may appear at any time, so ask again rather than keep the
    /// answer.
    Path applicationSupport(std::string_view application) const;
    /// Another application's log folder, likewise.
    Path logs(std::string_view application) const;
};

/// Absent when the variable is unset or empty.
std::optional<std::string> environmentVariable(const char* name);

} // namespace velk
