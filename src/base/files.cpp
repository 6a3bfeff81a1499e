#include "base/files.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace velk {
namespace {

namespace fs = std::filesystem;

/// System calls would stop at a NUL and so act on another file.
void refuseNUL(std::string_view verb, const Path& path) {
    if (path.native().find('\0') != std::string::npos)
        throw FileError(verb, path, std::errc::invalid_argument);
}

/// Unlike `canonical`, this also follows a link whose target does not exist yet.
Path followLinks(Path path) {
    constexpr int maximumLinks = 40;
    std::error_code error;
    for (int depth = 0; fs::is_symlink(path, error); ++depth) {
        if (depth == maximumLinks)
            throw FileError("write", path, std::errc::too_many_symbolic_link_levels);
        path = path.parent_path() / fs::read_symlink(path, error);
    }
    return path;
}

constexpr std::string_view temporaryPrefix = ".velk-zarn-";
constexpr std::string_view temporaryPattern = ".velk-zarn-XXXXXX";

/// A temporary is locked from its creation until it has been renamed, so that one whose writer was killed
/// can be told from one that is still being written. Within the process, this closes the gap in between.
std::mutex& temporariesMutex() {
    static std::mutex mutex;
    return mutex;
}

/// Removes the temporaries that killed writers left in the folder.
void removeAbandonedTemporaries(const Path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().native();
        if (name.size() != temporaryPattern.size() || !name.starts_with(temporaryPrefix))
            continue;
        const FileDescriptor file(
            ::open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(entry->path().c_str());
    }
}

FileDescriptor createTemporary(std::string& temporary) {
    const std::scoped_lock lock(temporariesMutex());
    removeAbandonedTemporaries(Path(temporary).parent_path());
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file && ::flock(file.get(), LOCK_EX) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    return file;
}

/// The rename is lasting only once the folder that holds it is.
bool syncFolder(const Path& folder) {
    const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot sync a folder, and have nothing to sync.
    return descriptor && (::fsync(descriptor.get()) == 0 || errno == EINVAL);
}

} // namespace

FileError::FileError(std::string_view verb, const Path& path, std::errc reason)
    : CodedError(reason, fmt::format("Could not {} {}: {}", verb, text::sanitized(path.native()),
                                     std::make_error_code(reason).message())) {}

FileError::FileError(std::string_view verb, const Path& path) : FileError(verb, path, std::errc{errno}) {}

void FileDescriptor::close() {
    if (descriptor_ >= 0)
        ::close(std::exchange(descriptor_, -1));
}

ReadableFile::ReadableFile(Path path) : path_(std::move(path)) {
    refuseNUL("read", path_);
    descriptor_ = FileDescriptor(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status{};
    if (!descriptor_ || ::fstat(descriptor_.get(), &status) != 0)
        throw FileError("read", path_);
    if (!S_ISREG(status.st_mode))
        throw FileError("read", path_,
                        S_ISDIR(status.st_mode) ? std::errc::is_a_directory : std::errc::not_supported);
    size_ = static_cast<std::uint64_t>(status.st_size);
}

std::string ReadableFile::read(std::uint64_t offset, std::size_t count) const {
    constexpr std::uint64_t smallestStep = 4096;
    std::string contents;
    while (contents.size() < count) {
        const std::size_t filled = contents.size();
        const std::uint64_t position = offset + filled;
        // The size is a hint only: the file may have grown, and those in /proc report none.
        const std::uint64_t expected = std::max(size_ - std::min(size_, position), smallestStep);
        contents.resize(filled + std::min<std::uint64_t>(count - filled, expected));
        const ssize_t received = ::pread(descriptor_.get(), contents.data() + filled,
                                         contents.size() - filled, static_cast<off_t>(position));
        if (received < 0 && errno != EINTR)
            throw FileError("read", path_);
        contents.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(received, 0)));
        if (received == 0)
            break;
    }
    return contents;
}

std::string readFile(const Path& path, std::size_t limit) {
    const ReadableFile file(path);
    if (file.size() <= limit) {
        std::string contents = file.read(0, saturatingAdd(limit, std::size_t{1}));
        if (contents.size() <= limit)
            return contents;
    }
    throw FileError("read", path, std::errc::file_too_large);
}

std::optional<std::string> readFileIfPresent(const Path& path, std::size_t limit) {
    try {
        return readFile(path, limit);
    } catch (const FileError& error) {
        if (error.isNotFound())
            return std::nullopt;
        throw;
    }
}

void writeAll(const FileDescriptor& file, std::string_view contents, const Path& path) {
    while (!contents.empty()) {
        const ssize_t written = ::write(file.get(), contents.data(), contents.size());
        if (written >= 0)
            contents.remove_prefix(static_cast<std::size_t>(written));
        else if (errno != EINTR)
            throw FileError("write", path);
    }
}

namespace {

bool isSameFile(const Path& path, const FileDescriptor& file) {
    struct stat named{}, opened{};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(file.get(), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

/// Swaps the temporary with the target and looks at what it displaced, so that a writer who replaced the
/// file after it was last looked at is seen, not overwritten: between a check and a rename it would be lost.
/// A displaced file that has changed is put back (or the newer one that took the temporary's place
/// meanwhile). The temporary's name is then gone either way. Whether it replaced the target; none where the
/// file system cannot swap, and the caller renames instead.
std::optional<bool> replaceIfUnchanged(const std::string& temporary, const Path& target,
                                       const FileDescriptor& file,
                                       const std::function<bool(const Path&)>& isUnchanged) {
#ifdef RENAME_EXCHANGE
    const auto exchange = [&] {
        return ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
    };
    if (!exchange()) {
        if (errno != ENOENT)
            return std::nullopt;
        // Nothing to swap with: only a file that is still missing may be created.
        if (isUnchanged(target) &&
            ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST && errno != ENOENT)
            throw FileError("write", target);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool unchanged = isUnchanged(temporary);
    if (!unchanged && exchange() && !isSameFile(temporary, file))
        exchange();
    ::unlink(temporary.c_str());
    return unchanged;
#else
    return std::nullopt;
#endif
}

bool replaceFile(const Path& path, std::string_view contents, std::optional<fs::perms> mode,
                 const std::function<bool(const Path&)>& isUnchanged) {
    refuseNUL("write", path);
    const Path target = followLinks(fs::absolute(path));
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        throw FileError("create", target.parent_path(), std::errc{error.value()});
    if (const auto existing = fs::status(target, error); !mode && fs::exists(existing))
        mode = existing.permissions();

    std::string temporary = target.parent_path() / temporaryPattern;
    const FileDescriptor file = createTemporary(temporary);
    if (!file)
        throw FileError("write", path);
    try {
        writeAll(file, contents, path);
        if ((mode && ::fchmod(file.get(), static_cast<mode_t>(*mode)) != 0) || ::fsync(file.get()) != 0)
            throw FileError("write", path);
        // As late as can be: the temporary file is ready, and only the rename is left.
        if (isUnchanged && !isUnchanged(target)) {
            ::unlink(temporary.c_str());
            return false;
        }
        const auto swapped =
            isUnchanged ? replaceIfUnchanged(temporary, target, file, isUnchanged) : std::nullopt;
        if (swapped == false)
            return false;
        if (!swapped && ::rename(temporary.c_str(), target.c_str()) != 0)
            throw FileError("write", path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (!syncFolder(target.parent_path()))
        throw FileError("write", path);
    return true;
}

} // namespace

void writeFileAtomically(const Path& path, std::string_view contents, std::optional<fs::perms> mode) {
    replaceFile(path, contents, mode, nullptr);
}

void removeAbandonedTemporariesBeside(const Path& path) {
    const std::scoped_lock lock(temporariesMutex());
    removeAbandonedTemporaries(followLinks(fs::absolute(path)).parent_path());
}

bool replaceFileIfUnchanged(const Path& path, std::string_view contents,
                            const std::optional<std::string>& expected, std::optional<fs::perms> mode) {
    const auto isUnchanged = [&](const Path& target) {
        try {
            return readFileIfPresent(target, expected ? expected->size() : 0) == expected;
        } catch (const FileError&) {
            return false;
        }
    };
    return replaceFile(path, contents, mode, isUnchanged);
}

TemporaryFolder::TemporaryFolder(const Path& parent, std::string_view prefix) {
    std::string name = parent / fmt::format("{}XXXXXX", prefix);
    if (::mkdtemp(name.data()) == nullptr)
        throw FileError("create a folder in", parent);
    path_ = name;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

} // namespace velk
