#pragma once

#include "platform/app_info.hpp"
#include "platform/paths.hpp"

namespace velk {

/// The user's folders by the XDG base directory rules. Throws when no private temporary folder can be had.
Paths xdgPaths(const AppInfo& info);

/// `$XDG_DATA_HOME`, or its default.
Path xdgDataHome(const Path& home);

} // namespace velk
