#pragma once

#include "platform/paths.hpp"

namespace velk::claude {

/// Where the hook script drops one file for each event.
inline Path hookEventFolder(const Paths& paths) {
    return paths.product / "Claude Hook Events";
}

/// Writes the hook script and registers it in Claude Code's settings, touching only what is missing or
/// different. Settings that cannot be read or understood are left alone. Throws an `Error`.
void installHooks(const Paths& paths);

} // namespace velk::claude
