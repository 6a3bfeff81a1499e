#include "support/locations.hpp"

#include <fstream>

namespace velk::test {

Path sourceFolder() {
    return SOURCE_FOLDER;
}

Path buildFolder() {
    return BUILD_FOLDER;
}

void appendToFile(const Path& file, std::string_view contents) {
    std::filesystem::create_directories(file.parent_path());
    if (!(std::ofstream(file, std::ios::app | std::ios::binary) << contents << std::flush))
        throw FileError("append to", file);
}

void writeScript(const Path& file, std::string_view body) {
    writeFileAtomically(file, "#!/bin/sh\n" + std::string(body) + "\n", std::filesystem::perms::owner_all);
}

} // namespace velk::test
