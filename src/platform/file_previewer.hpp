#pragma once

#include "base/bytes.hpp"
#include "base/files.hpp"

namespace velk {

/// What the system knows about file formats. Both are plain functions that may run on any thread.
struct FilePreviewer {
    /// The MIME type that goes with the path's extension.
    std::optional<std::string> (*mediaType)(const Path& file);
    /// The image as an upright PNG of at most `maximumSide` pixels each way.
    std::optional<Bytes> (*thumbnail)(ByteView image, int maximumSide);
};

} // namespace velk
