#include "automation/read_only_storage.hpp"

#include "automation/read_only_database.hpp"
#include "base/text.hpp"

#include <sys/stat.h>

namespace velk {
namespace {

using enum AutomationFailure;

constexpr std::int64_t maximumRowLimit = 500;
constexpr auto invalidTailLimit = "The file tail limit is invalid";

/// The system would cut the path short at U+0000, and so open another file.
Path checked(Path file) {
    if (contains(file.native(), '\0'))
        throw FileError("open", file, std::errc::invalid_argument);
    return file;
}

std::size_t checkedLimit(std::int64_t limit, std::int64_t minimum, const char* complaint) {
    if (limit < minimum || limit > ReadOnlyStorage::maximumReadBytes)
        throw AutomationError(invalidRequest, complaint);
    return static_cast<std::size_t>(limit);
}

std::optional<std::uint64_t> sizeIfRegular(const Path& file) {
    struct stat status{};
    if (::stat(checked(file).c_str(), &status) != 0)
        throw FileError("read", file);
    return S_ISREG(status.st_mode) ? std::optional(static_cast<std::uint64_t>(status.st_size)) : std::nullopt;
}

Json parse(std::string_view text, const char* complaint) {
    auto value = Json::tryParse(text);
    if (!value)
        throw AutomationError(protocolViolation, complaint);
    return std::move(*value);
}

/// At least what the value takes when written, counted only until it passes `bound`: a document of millions
/// of small values would cost as much to write as to measure.
std::size_t leastWrittenSize(const Json& value, std::size_t bound) {
    if (const auto text = value.stringView())
        return text->size() + 2;
    if (const Json::Array* array = value.array()) {
        std::size_t total = 1 + std::max<std::size_t>(array->size(), 1);
        for (auto element = array->begin(); element != array->end() && total <= bound; ++element)
            total += leastWrittenSize(*element, bound - total);
        return total;
    }
    if (const Json::Object* object = value.object()) {
        std::size_t total = 1 + std::max<std::size_t>(object->size(), 1);
        for (auto member = object->begin(); member != object->end() && total <= bound; ++member)
            total += member->first.size() + 3 + leastWrittenSize(member->second, bound - total);
        return total;
    }
    if (value.isNull() || value.boolean() == true)
        return 4;
    return value.boolean() ? 5 : 1;
}

bool isOneRead(std::string_view statement) {
    const std::string text = text::lowercased(text::trimmed(statement));
    return (text.starts_with("select ") || text.starts_with("pragma table_info(")) &&
           text.find(';') >= text.size() - 1 && !contains(statement, '\0');
}

/// `cost` tells what a line of a given size takes in the result, with its separator.
template <typename Cost>
FileTail<std::string> completeLines(const Path& file, std::uint64_t offset, std::int64_t maximumBytes,
                                    std::size_t maximumResultBytes, Cost cost) {
    const std::size_t limit = checkedLimit(maximumBytes, 0, invalidTailLimit);
    const ReadableFile readable(checked(file));
    std::string tail = offset < readable.size() ? readable.read(offset, limit) : "";
    if (tail.size() == limit)
        throw AutomationError(outputLimitExceeded, "The file tail exceeded the read limit");

    const auto lastLineFeed = tail.rfind('\n');
    tail.resize(lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
    FileTail<std::string> result{.nextOffset = offset + tail.size()};
    std::size_t resultBytes = 0;
    for (std::size_t start = 0, end = 0; start < tail.size(); start = end + 1) {
        end = tail.find('\n', start);
        if (end == start)
            continue;
        resultBytes += cost(end - start);
        if (resultBytes > maximumResultBytes)
            throw ResultTooLargeError();
        result.lines.emplace_back(tail, start, end - start);
    }
    return result;
}

} // namespace

std::uint64_t ReadOnlyStorage::fileSize(const Path& file) {
    const auto size = sizeIfRegular(file);
    if (!size)
        throw AutomationError(targetUnavailable, "The file is unavailable");
    return *size;
}

std::string ReadOnlyStorage::readFile(const Path& file, std::int64_t maximumBytes) {
    const std::size_t limit = checkedLimit(maximumBytes, 1, "The file read limit is invalid");
    if (const auto size = sizeIfRegular(file); size && *size <= limit) {
        // The file may have grown since.
        if (std::string contents = ReadableFile(file).read(0, limit + 1); contents.size() <= limit)
            return contents;
    }
    throw AutomationError(outputLimitExceeded, "The file is unavailable or exceeds the read limit");
}

Json ReadOnlyStorage::readJSON(const Path& file, std::int64_t maximumBytes, std::size_t maximumResultBytes) {
    Json value = parse(readFile(file, maximumBytes), "The file is not valid JSON");
    if (leastWrittenSize(value, maximumResultBytes) > maximumResultBytes)
        throw ResultTooLargeError();
    return value;
}

FileTail<std::string> ReadOnlyStorage::readTail(const Path& file, std::uint64_t offset,
                                                std::int64_t maximumBytes, std::size_t maximumResultBytes) {
    return completeLines(file, offset, maximumBytes, maximumResultBytes,
                         [](std::size_t size) { return (size + 2) / 3 * 4 + 3; });
}

FileTail<Json> ReadOnlyStorage::readJSONLTail(const Path& file, std::uint64_t offset,
                                              std::int64_t maximumBytes, std::size_t maximumResultBytes) {
    const auto tail = completeLines(file, offset, maximumBytes, maximumResultBytes,
                                    [](std::size_t size) { return size + 1; });
    FileTail<Json> records{.nextOffset = tail.nextOffset};
    for (const std::string& line : tail.lines)
        records.lines.push_back(parse(line, "The file contains an invalid JSONL record"));
    return records;
}

std::string ReadOnlyStorage::readLastBytes(const Path& file, std::int64_t maximumBytes) {
    const std::size_t limit = checkedLimit(maximumBytes, 1, invalidTailLimit);
    const ReadableFile readable(checked(file));
    const std::size_t count = std::min<std::uint64_t>(limit, readable.size());
    return readable.read(readable.size() - count, count);
}

std::vector<SQLiteRow> ReadOnlyStorage::query(const Path& database, const std::string& statement,
                                              const Json::Array& bindings, std::int64_t rowLimit,
                                              std::size_t maximumResultBytes) {
    if (rowLimit < 1 || rowLimit > maximumRowLimit || !isOneRead(statement))
        throw AutomationError(invalidRequest, "Only one bounded read-only SQLite query is allowed");
    return ReadOnlyDatabase(database).rows(statement, bindings, static_cast<std::size_t>(rowLimit),
                                           maximumResultBytes);
}

} // namespace velk
