#pragma once

#include "base/files.hpp"

namespace velk::claude {

/// Creates the folder for the user alone; one that exists is left as it is. Throws `FileError`.
inline void createPrivateFolder(const Path& folder) {
    std::error_code error;
    if (std::filesystem::create_directories(folder, error))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (error)
        throw FileError("create", folder, static_cast<std::errc>(error.value()));
}

} // namespace velk::claude
