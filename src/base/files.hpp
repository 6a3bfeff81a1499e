#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velk {

using Path = std::filesystem::path;

class FileError : public CodedError<std::errc> {
public:
    /// Reads "Could not <verb> <path>: <reason>".
    FileError(std::string_view verb, const Path& path, std::errc reason);
    /// The reason is `errno`.
    FileError(std::string_view verb, const Path& path);

    bool isNotFound() const { return code() == std::errc::no_such_file_or_directory; }
};

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~FileDescriptor() { close(); }

    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }
    void close();

private:
    int descriptor_ = -1;
};

/// A regular file, open for reading. A FIFO or device is refused without blocking. Throws `FileError`.
class ReadableFile {
public:
    explicit ReadableFile(Path path);

    /// As it was when the file was opened.
    std::uint64_t size() const { return size_; }
    int descriptor() const { return descriptor_.get(); }
    /// Shorter than `count` only at the end of the file.
    std::string read(std::uint64_t offset, std::size_t count) const;

private:
    Path path_;
    FileDescriptor descriptor_;
    std::uint64_t size_ = 0;
};

/// The whole of a regular file. Throws `FileError`, with `file_too_large` beyond `limit` bytes.
std::string readFile(const Path& path, std::size_t limit = std::size_t{256} << 20);
/// Absent only when there is no such file: any other failure is thrown.
std::optional<std::string> readFileIfPresent(const Path& path, std::size_t limit = std::size_t{256} << 20);

/// Replaces the file in one step, so that a reader or a crash sees the old or the new contents, never a mix,
/// and returns once the new contents would survive a power cut. Creates missing folders and writes through a
/// symbolic link. Without `mode`, an existing file keeps its permissions and a new one is private to the
/// user. Removes what writers that were killed left in the folder. Throws `FileError`.
void writeFileAtomically(const Path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> mode = std::nullopt);

/// The same, unless the file no longer holds `expected` (absent: no file) right before it would be replaced,
/// as when another program has changed it since it was read. Returns whether it was replaced.
bool replaceFileIfUnchanged(const Path& path, std::string_view contents,
                            const std::optional<std::string>& expected,
                            std::optional<std::filesystem::perms> mode = std::nullopt);

/// Removes what writers that were killed left beside the file (beside its target, through a symbolic link),
/// as a write there would: for a start that finds nothing to write.
void removeAbandonedTemporariesBeside(const Path& path);

/// Writes everything to a blocking descriptor. `path` only names it in the `FileError`.
void writeAll(const FileDescriptor& file, std::string_view contents, const Path& path);

/// A new folder, private to the user, that is removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder(const Path& parent, std::string_view prefix);
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const Path& path() const { return path_; }

private:
    Path path_;
};

} // namespace velk
