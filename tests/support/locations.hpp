#pragma once

#include "base/files.hpp"

namespace velk::test {

Path sourceFolder();
Path buildFolder();

/// A program of this build, such as "velk-zarn-host". Name its target under NEEDS in `velk_tests`.
inline Path builtProgram(std::string_view name) {
    return buildFolder() / "bin" / name;
}

/// A folder for one test.
struct ScratchFolder : TemporaryFolder {
    ScratchFolder() : TemporaryFolder(std::filesystem::temp_directory_path(), "test.") {}
    Path operator/(const Path& relative) const { return path() / relative; }
};

/// Creates the file and its folders if need be.
void appendToFile(const Path& file, std::string_view contents);
/// Writes an executable `/bin/sh` script.
void writeScript(const Path& file, std::string_view body);

} // namespace velk::test
