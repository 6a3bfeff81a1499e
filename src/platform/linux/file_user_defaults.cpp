#include "platform/linux/file_user_defaults.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

namespace fs = std::filesystem;

Json load(const Path& file) {
    const auto contents = readFileIfPresent(file);
    if (!contents)
        return Json::Object{};
    if (auto values = Json::tryParse(*contents); values && values->object())
        return std::move(*values);

    const Path aside = fmt::format("{}.damaged-{}", file.native(), UUID::random().string().substr(0, 8));
    if (::rename(file.c_str(), aside.c_str()) != 0)
        throw FileError("set aside", file);
    return Json::Object{};
}

} // namespace

FileUserDefaults::FileUserDefaults(EventLoop& loop, Path file)
    : loop_(loop), file_(std::move(file)), values_(std::make_shared<Json>(load(file_))), writer_(loop) {}

FileUserDefaults::~FileUserDefaults() {
    saveIfChanged();
}

void FileUserDefaults::setValue(std::string_view key, Json value) {
    if (value == this->value(key))
        return;
    // A value that JSON cannot hold must fail here, not in every later save.
    value.dump();

    if (!std::exchange(hasUnsavedChanges_, true)) {
        values_ = std::make_shared<Json>(*values_);
        loop_.post(lifetime_.guard([this] { saveIfChanged(); }));
    }
    if (value.isNull())
        values_->object()->erase(std::string(key));
    else
        values_->object()->insert_or_assign(std::string(key), std::move(value));
}

Task<> FileUserDefaults::synchronize() {
    saveIfChanged();
    co_await writer_.run([] {});
}

void FileUserDefaults::saveIfChanged() {
    if (!std::exchange(hasUnsavedChanges_, false))
        return;
    writer_.post([file = file_, values = values_] {
        writeFileAtomically(file, values->dump({.pretty = true}) + '\n',
                            fs::perms::owner_read | fs::perms::owner_write);
    });
}

} // namespace velk
