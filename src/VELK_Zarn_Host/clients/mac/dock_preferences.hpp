#pragma once

#include "base/files.hpp"

#include <vector>

namespace velk {

/// The applications kept in the Dock, in order and each once. Empty when the file is absent or unreadable.
/// Blocks.
std::vector<std::string> readDockBundleIdentifiers(const Path& preferences);

} // namespace velk
