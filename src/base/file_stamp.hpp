#pragma once

#include "base/files.hpp"

#include <cstdint>

namespace velk {

/// Tells without reading a file whether it may have changed. Take it before the read that it is to vouch for.
class FileStamp {
public:
    /// Vouches for nothing.
    FileStamp() = default;
    /// A missing file has a stamp too.
    explicit FileStamp(const Path& file);

    bool isUnchangedSince(const FileStamp& earlier) const {
        return earlier.identity_ && identity_ == earlier.identity_;
    }

private:
    struct Identity {
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedAtNanoseconds = 0;

        bool operator==(const Identity&) const = default;
    };

    /// Absent for a file so fresh that a second write could still get the same time.
    std::optional<Identity> identity_;
};

} // namespace velk
