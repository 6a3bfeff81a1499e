#include "support/expectations.hpp"
#include "support/locations.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

/// Another program that replaces a file at the worst moment: right before this one's replacement lands.
std::function<void()> beforeNextRename;

int renameAfterTheOther(const char* from, const char* to, unsigned flags) {
    if (const auto other = std::exchange(beforeNextRename, nullptr))
        other();
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
}

} // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    return renameAfterTheOther(from, to, 0);
}

extern "C" int renameat2(int, const char* from, int, const char* to, unsigned flags) noexcept {
    return renameAfterTheOther(from, to, flags);
}

namespace velk {
namespace {

namespace fs = std::filesystem;

TEST(Files, ReadingIsBoundedAndTellsMissingFromUnreadable) {
    const test::ScratchFolder folder;
    writeFileAtomically(folder / "file", "12345");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const auto reason = [](const Path& path) {
        return test::thrownBy<FileError>([&] { readFileIfPresent(path, 4); }).value().code();
    };

    EXPECT_EQ(readFile(folder / "file", 5), "12345");
    EXPECT_EQ(readFileIfPresent(folder / "absent"), std::nullopt);
    EXPECT_EQ(reason(folder / "file"), std::errc::file_too_large);
    EXPECT_EQ(reason("/proc/self/status"), std::errc::file_too_large);
    EXPECT_EQ(reason(folder / "fifo"), std::errc::not_supported);
    EXPECT_EQ(reason(folder / std::string("file\0x", 6)), std::errc::invalid_argument);
}

TEST(Files, ReplacingKeepsTheLinkAndTheModeAndLeavesNothingBehind) {
    const test::ScratchFolder folder;
    fs::create_symlink("real/settings", folder / "link");
    writeFileAtomically(folder / "link", "first");
    EXPECT_EQ(fs::status(folder / "link").permissions(), fs::perms{0600});

    fs::permissions(folder / "link", fs::perms{0644});
    writeFileAtomically(folder / "link", "second");
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(readFile(folder / "real/settings"), "second");
    EXPECT_EQ(fs::status(folder / "link").permissions(), fs::perms{0644});

    EXPECT_THROW(writeFileAtomically(folder / "real", "over a folder"), FileError);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 2);
}

TEST(Files, ReplacingRemovesWhatAKilledWriterLeftButNotWhatOneIsWriting) {
    const test::ScratchFolder folder;
    for (const char* name : {".velk-zarn-killed", ".velk-zarn-living", ".velk-zarn-users.txt"})
        test::appendToFile(folder / name, "partial");
    const FileDescriptor living(::open((folder / ".velk-zarn-living").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(living.get(), LOCK_EX), 0);

    writeFileAtomically(folder / "settings", "whole");
    EXPECT_FALSE(fs::exists(folder / ".velk-zarn-killed"));
    EXPECT_TRUE(fs::exists(folder / ".velk-zarn-living"));
    EXPECT_TRUE(fs::exists(folder / ".velk-zarn-users.txt"));
    EXPECT_EQ(readFile(folder / "settings"), "whole");
}

TEST(Files, ReplacesOnlyWhatNoOtherWriterHasChangedSinceItWasRead) {
    const test::ScratchFolder folder;
    const Path file = folder / "settings";
    EXPECT_TRUE(replaceFileIfUnchanged(file, "mine", std::nullopt));
    EXPECT_FALSE(replaceFileIfUnchanged(file, "again", std::nullopt)) << "Another has created it";
    EXPECT_FALSE(replaceFileIfUnchanged(file, "again", "min"));
    EXPECT_FALSE(replaceFileIfUnchanged(file, "again", "mine, and theirs"));
    EXPECT_EQ(readFile(file), "mine");
    EXPECT_TRUE(replaceFileIfUnchanged(file, "again", "mine"));
    EXPECT_EQ(readFile(file), "again");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

TEST(Files, ReplacesNothingThatAnotherWriterReplacedRightBefore) {
    const test::ScratchFolder folder;
    const Path file = folder / "settings";
    for (const std::optional<std::string>& read :
         {std::optional<std::string>("theirs"), std::optional<std::string>()}) {
        SCOPED_TRACE(read.value_or("no file"));
        fs::remove(file);
        if (read)
            writeFileAtomically(file, *read);
        beforeNextRename = [&] { writeFileAtomically(file, "theirs, changed"); };
        EXPECT_FALSE(replaceFileIfUnchanged(file, "mine", read));
        EXPECT_EQ(readFile(file), "theirs, changed");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
    }
}

} // namespace
} // namespace velk
