#pragma once

#include "base/files.hpp"
#include "platform/paths.hpp"

namespace velk {

/// Held by the one running copy of the host. It ends with the process, however that ends.
class HostSingleInstanceLock {
public:
    /// Beside the settings, which hold the host's identity: launches on the same data find the same lock,
    /// whatever their runtime and temporary folders. It is the same folder for every identifier, and each
    /// identifier's lock has a name of its own.
    static Path folder(const Paths& paths);

    /// Absent when another process holds it, and when there is no identifier to name it by. Throws
    /// `FileError` for any other failure.
    static std::optional<HostSingleInstanceLock> acquire(const Path& folder,
                                                         std::string_view bundleIdentifier);

private:
    explicit HostSingleInstanceLock(FileDescriptor file) : file_(std::move(file)) {}

    FileDescriptor file_;
};

} // namespace velk
