#pragma once

#include "base/files.hpp"

namespace velk {

/// Creates the folder and every missing one on its way, for the user alone. Throws `FileError`.
void createPrivateFolder(const Path& folder);

} // namespace velk
