#include "platform/linux/file_user_defaults.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

namespace fs = std::filesystem;

/// A full disk may have room again by then.
constexpr Duration retryDelay = 5s;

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

Path FileUserDefaults::standardFile(const Paths& paths, const AppInfo& info) {
    const Path folder = paths.configuration / "VELK Zarn";
    return info.isBuiltIn() ? folder / "defaults.json"
                            : folder / (text::percentEncoded(info.identifier()) + ".defaults.json");
}

FileUserDefaults::FileUserDefaults(EventLoop& loop, Path file)
    : loop_(loop), file_(std::move(file)), values_(std::make_shared<Json>(load(file_))), writer_(loop) {}

FileUserDefaults::~FileUserDefaults() {
    // The worker outlives the store, and writes in order: this comes after whatever is being written.
    if (hasUnsavedChanges_) {
        writer_.post([file = file_, values = values_] {
            writeFileAtomically(file, values->dump({.pretty = true}) + '\n',
                                fs::perms::owner_read | fs::perms::owner_write);
        });
    }
}

void FileUserDefaults::setValue(std::string_view key, Json value) {
    const Json& current = this->value(key);
    // Exactly: texts that differ only in their Unicode spelling are different values to store. The text also
    // proves that JSON can hold the value, which must fail here and not in every later write.
    const std::string text = value.dump();
    if (value.isNull() ? current.isNull() : !current.isNull() && text == current.dump())
        return;

    if (std::exchange(isLentToWriter_, false))
        values_ = std::make_shared<Json>(*values_);
    if (value.isNull())
        values_->object()->erase(std::string(key));
    else
        values_->object()->insert_or_assign(std::string(key), std::move(value));
    hasUnsavedChanges_ = true;
    scheduleWrite();
}

Task<> FileUserDefaults::synchronize() {
    startWrite();
    while (isWriting_) {
        const auto woken = writeEnds_.wait();
        co_await woken;
    }
    if (hasUnsavedChanges_ && lastFailure_)
        std::rethrow_exception(lastFailure_);
}

void FileUserDefaults::scheduleWrite() {
    if (std::exchange(isWriteScheduled_, true))
        return;
    loop_.post(lifetime_.guard([this] {
        isWriteScheduled_ = false;
        startWrite();
    }));
}

/// One write at a time: what changes meanwhile waits for it and goes out in the next.
void FileUserDefaults::startWrite() {
    if (isWriting_ || !hasUnsavedChanges_)
        return;
    isWriting_ = true;
    isLentToWriter_ = true;
    hasUnsavedChanges_ = false;
    writer_.post([file = file_, values = values_, &loop = loop_,
                  done = lifetime_.guard(
                      [this](std::exception_ptr failure) { finishWrite(std::move(failure)); })]() mutable {
        std::exception_ptr failure;
        try {
            writeFileAtomically(file, values->dump({.pretty = true}) + '\n',
                                fs::perms::owner_read | fs::perms::owner_write);
        } catch (...) {
            failure = std::current_exception();
        }
        values.reset();
        loop.post([done = std::move(done), failure]() mutable { done(failure); });
    });
}

void FileUserDefaults::finishWrite(std::exception_ptr failure) {
    isWriting_ = false;
    isLentToWriter_ = false;
    lastFailure_ = failure;
    if (failure) {
        hasUnsavedChanges_ = true;
        retry_ = loop_.after(retryDelay, [this] { startWrite(); });
    } else {
        startWrite();
    }
    writeEnds_.wakeAll();
}

} // namespace velk
