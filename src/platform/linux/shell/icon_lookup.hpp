#pragma once

#include "base/bytes.hpp"
#include "base/files.hpp"

namespace velk {

/// `icon` is a file, or a name in the icon folders. Gives a square PNG. Blocks.
std::optional<Bytes> renderIcon(const Path& home, const std::string& icon, int side);

} // namespace velk
