#pragma once

#include "base/background.hpp"
#include "base/files.hpp"
#include "platform/app_info.hpp"
#include "platform/paths.hpp"
#include "platform/user_defaults.hpp"

namespace velk {

/// One JSON object in a file that only the user can read, rewritten whole off the main thread. The changes of
/// one turn of the loop reach the disk together, and those made while a write runs fold into the next one.
/// A write that fails leaves the store unsaved: it writes again a little later, at the next change or at
/// `synchronize`.
class FileUserDefaults final : public UserDefaults {
public:
    /// Far beyond any real settings, and well within what the reader takes.
    static constexpr std::size_t maximumFileBytes = std::size_t{16} << 20;
    /// What an earlier version may have written.
    static constexpr std::size_t maximumReadBytes = std::size_t{256} << 20;
    static_assert(maximumFileBytes <= maximumReadBytes);

    /// Each identifier's own, as its standard defaults would be; the built-in one's is where it always was.
    static Path standardFile(const Paths& paths, const AppInfo& info);

    /// A file that does not parse is renamed and kept. One that cannot be read throws `FileError`, since
    /// starting from nothing would overwrite it.
    FileUserDefaults(EventLoop& loop, Path file);
    ~FileUserDefaults() override;

    const Json& value(std::string_view key) const override { return values_[key]; }
    /// Throws `JsonError` for a value that JSON cannot hold, or nests deeper than the next start reads, and
    /// `FileError` for one that would make the file larger than `maximumFileBytes`, or hold more values than
    /// JSON's limits: the next start could not read it.
    void setValue(std::string_view key, Json value) override;
    /// Throws the `FileError` of a write that failed.
    Task<> synchronize() override;

private:
    std::string contents() const;
    void scheduleWrite();
    void startWrite();
    void finishWrite(std::exception_ptr failure);

    EventLoop& loop_;
    Path file_;
    Json values_;
    /// Each key's text and its value's, of which the file is made without encoding anything again, and the
    /// values that the reader builds for it.
    struct Entry {
        std::string key;
        std::string value;
        std::size_t values = 0;
    };
    std::map<std::string, Entry, std::less<>> texts_;
    std::size_t fileBytes_ = 0;
    /// With the file's object.
    std::size_t fileValues_ = 1;
    bool hasUnsavedChanges_ = false;
    bool isWriteScheduled_ = false;
    bool isWriting_ = false;
    std::exception_ptr lastFailure_;
    Timer retry_;
    WaitList writeEnds_;
    SerialWorker writer_;
    Lifetime lifetime_;
};

} // namespace velk
