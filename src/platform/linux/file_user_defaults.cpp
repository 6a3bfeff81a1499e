#include "platform/linux/file_user_defaults.hpp"

#include "base/json_measure.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

namespace fs = std::filesystem;

/// A full disk may have room again by then.
constexpr Duration retryDelay = 5s;

Json load(const Path& file) {
    const auto contents = readFileIfPresent(file, FileUserDefaults::maximumReadBytes);
    if (!contents)
        return Json::Object{};
    if (auto values = Json::tryParse(*contents); values && values->object())
        return std::move(*values);

    const Path aside = fmt::format("{}.damaged-{}", file.native(), UUID::random().string().substr(0, 8));
    if (::rename(file.c_str(), aside.c_str()) != 0)
        throw FileError("set aside", file);
    return Json::Object{};
}

/// One key to a line: "  <key>: <value>", joined by ",\n", within "{\n" and "\n}\n", or "{}\n" when empty.
constexpr std::size_t emptyFileBytes = 3;
std::size_t entryBytes(const std::string& key, const std::string& value) {
    return key.size() + value.size() + 6;
}

/// What the reader takes in for a value's text within the file's object, which is one level more.
JsonMeasure measureInFile(std::string_view text) {
    JsonMeasure measure = measureJson(text);
    ++measure.depth;
    return measure;
}

void write(const Path& file, const std::string& contents) {
    writeFileAtomically(file, contents, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace

Path FileUserDefaults::standardFile(const Paths& paths, const AppInfo& info) {
    const Path folder = paths.configuration / "VELK Zarn";
    return info.isBuiltIn() ? folder / "defaults.json"
                            : folder / (text::percentEncoded(info.identifier()) + ".defaults.json");
}

FileUserDefaults::FileUserDefaults(EventLoop& loop, Path file)
    : loop_(loop),
      file_(std::move(file)),
      values_(load(file_)),
      fileBytes_(emptyFileBytes),
      writer_(loop, {.count = 4, .bytes = 0}) {
    for (const auto& [key, value] : *values_.object()) {
        std::string text = value.dump();
        const std::size_t values = measureInFile(text).values;
        auto& entry = texts_[key] = {Json(std::string(key)).dump(), std::move(text), values};
        fileBytes_ += entryBytes(entry.key, entry.value);
        fileValues_ += entry.values;
    }
}

FileUserDefaults::~FileUserDefaults() {
    // The worker outlives the store, and writes in order: this comes after whatever is being written.
    if (hasUnsavedChanges_)
        writer_.post([file = file_, contents = contents()] { write(file, contents); });
}

void FileUserDefaults::setValue(std::string_view key, Json value) {
    // Exactly: texts that differ only in their Unicode spelling are different values to store. The text also
    // proves that JSON can hold the value, which must fail here and not in every later write.
    std::optional<std::string> text = value.isNull() ? std::nullopt : std::optional(value.dump());
    const auto known = texts_.find(key);
    const auto* current = known == texts_.end() ? nullptr : &known->second;
    if (text ? current && current->value == *text : !current)
        return;

    // The next start reads no deeper, and builds no more values, than JSON's limits.
    const JsonMeasure extent = text ? measureInFile(*text) : JsonMeasure{};
    if (extent.depth > JsonLimits::maximumDepth)
        throw JsonError(JsonError::Kind::invalidValue, "The value is nested too deeply to be read again");
    std::string keyText = current ? current->key : Json(std::string(key)).dump();
    const std::size_t bytes = fileBytes_ - (current ? entryBytes(current->key, current->value) : 0) +
                              (text ? entryBytes(keyText, *text) : 0);
    const std::size_t values = fileValues_ - (current ? current->values : 0) + extent.values;
    // A file that is too large already may still shrink.
    if ((bytes > maximumFileBytes && bytes > fileBytes_) ||
        (values > JsonLimits::maximumValues && values > fileValues_))
        throw FileError("write", file_, std::errc::file_too_large);
    fileBytes_ = bytes;
    fileValues_ = values;
    if (text) {
        texts_.insert_or_assign(std::string(key), Entry{std::move(keyText), std::move(*text), extent.values});
        values_.object()->insert_or_assign(std::string(key), std::move(value));
    } else {
        texts_.erase(known);
        values_.object()->erase(std::string(key));
    }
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

std::string FileUserDefaults::contents() const {
    if (texts_.empty())
        return "{}\n";
    std::string contents;
    contents.reserve(fileBytes_);
    contents += '{';
    for (const auto& [key, entry] : texts_) {
        contents += contents.size() == 1 ? "\n  " : ",\n  ";
        contents += entry.key;
        contents += ": ";
        contents += entry.value;
    }
    contents += "\n}\n";
    return contents;
}

void FileUserDefaults::scheduleWrite() {
    if (std::exchange(isWriteScheduled_, true))
        return;
    loop_.post(lifetime_.guard([this] {
        isWriteScheduled_ = false;
        startWrite();
    }));
}

/// One write at a time: what changes meanwhile waits for it and goes out in the next. The settings are
/// small, and the writer gets their text: nothing that the main thread changes is shared with it.
void FileUserDefaults::startWrite() {
    if (isWriting_ || !hasUnsavedChanges_)
        return;
    isWriting_ = true;
    hasUnsavedChanges_ = false;
    writer_.post([file = file_, contents = contents(), &loop = loop_,
                  done = lifetime_.guard(
                      [this](std::exception_ptr failure) { finishWrite(std::move(failure)); })]() mutable {
        std::exception_ptr failure;
        try {
            write(file, contents);
        } catch (...) {
            failure = std::current_exception();
        }
        loop.post([done = std::move(done), failure]() mutable { done(failure); });
    });
}

void FileUserDefaults::finishWrite(std::exception_ptr failure) {
    isWriting_ = false;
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
