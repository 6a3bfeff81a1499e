#pragma once

#include "base/files.hpp"

#include <vector>

namespace velk {

/// The visible ".json" files that hook scripts have dropped into a folder; none when it cannot be listed.
std::vector<Path> eventFilesOldestFirst(const Path& folder, std::string_view namePrefix = {});

/// Removes the hidden temporaries named `namePrefix` and more that are older than `age`: a script killed
/// while it copied its event leaves its temporary, which may hold what the user typed. Links are not
/// followed.
void removeAbandonedTemporaries(const Path& folder, std::string_view namePrefix,
                                std::filesystem::file_time_type::duration age);

} // namespace velk
