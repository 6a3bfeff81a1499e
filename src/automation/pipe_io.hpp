#pragma once

#include "base/files.hpp"

namespace velk {

/// What a non-blocking descriptor holds now, up to `limit` bytes: empty at the end of the stream, absent when
/// nothing has arrived yet. Throws `FileError`, which names `path`.
std::optional<std::string> readAvailable(const FileDescriptor& source, std::size_t limit, const Path& path);

/// How many bytes a pipe holds now.
std::size_t bytesWaitingIn(const FileDescriptor& pipe);

/// How many of the bytes a non-blocking descriptor took. Throws `FileError`, which names `path`.
std::size_t writeAvailable(const FileDescriptor& destination, std::string_view bytes, const Path& path);

} // namespace velk
