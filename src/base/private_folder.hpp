#pragma once

#include "base/files.hpp"

namespace velk {

/// Creates the folder and every missing one on its way, for the user alone. Throws `FileError`.
void createPrivateFolder(const Path& folder);

/// A folder of a fixed name in a place that others can write to, such as `/tmp`: made for the user alone, or
/// taken as it is only when it is already the user's alone, since whoever makes it first controls what is in
/// it. Throws `FileError` when it cannot be made, and `Error` when it is not the user's alone.
Path claimPrivateFolder(Path folder);

} // namespace velk
