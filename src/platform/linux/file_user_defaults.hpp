#pragma once

#include "base/background.hpp"
#include "base/files.hpp"
#include "platform/paths.hpp"
#include "platform/user_defaults.hpp"

namespace velk {

/// One JSON object in a file that only the user can read, rewritten whole off the main thread. The changes of
/// one turn of the loop reach the disk together.
class FileUserDefaults final : public UserDefaults {
public:
    static Path standardFile(const Paths& paths) { return paths.configuration / "VELK Zarn/defaults.json"; }

    /// A file that does not parse is renamed and kept. One that cannot be read throws `FileError`, since
    /// starting from nothing would overwrite it.
    FileUserDefaults(EventLoop& loop, Path file);
    ~FileUserDefaults() override;

    const Json& value(std::string_view key) const override { return (*values_)[key]; }
    void setValue(std::string_view key, Json value) override;
    Task<> synchronize() override;

private:
    void saveIfChanged();

    EventLoop& loop_;
    Path file_;
    /// Shared with the writer, and so copied before the first change after a save.
    std::shared_ptr<Json> values_;
    bool hasUnsavedChanges_ = false;
    SerialWorker writer_;
    Lifetime lifetime_;
};

} // namespace velk
