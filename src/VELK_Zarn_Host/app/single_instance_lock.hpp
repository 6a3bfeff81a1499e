#pragma once

#include "base/files.hpp"

namespace velk {

/// Held by the one running copy of the host. It ends with the process, however that ends.
class HostSingleInstanceLock {
public:
    /// Absent when another process holds it. Throws `FileError` for any other failure.
    static std::optional<HostSingleInstanceLock> acquire(const Path& folder,
                                                         std::string_view bundleIdentifier);

private:
    explicit HostSingleInstanceLock(FileDescriptor file) : file_(std::move(file)) {}

    FileDescriptor file_;
};

} // namespace velk
