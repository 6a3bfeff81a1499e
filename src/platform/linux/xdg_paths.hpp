#pragma once

#include "platform/paths.hpp"

namespace velk {

/// The user's folders by the XDG base directory rules, but for the product folder, which `HostInstance`
/// gives. Throws when no private temporary folder can be had.
Paths xdgPaths();

/// `$XDG_DATA_HOME`, or its default.
Path xdgDataHome(const Path& home);

} // namespace velk
