#pragma once

#include "automation/automation_error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

namespace velk {

/// Column name to value. Numbers are doubles and blobs are base64 text.
using SQLiteRow = Json::Object;

template <typename Line>
struct FileTail {
    /// Without their line feeds, and without blank ones.
    std::vector<Line> lines;
    /// Just after the last line feed.
    std::uint64_t nextOffset = 0;
};

/// A read whose result would take more than its caller can carry. The reading stops as soon as it is known.
class ResultTooLargeError : public AutomationError {
public:
    ResultTooLargeError()
        : AutomationError(AutomationFailure::outputLimitExceeded, "The result exceeded its size limit") {}
};

/// Bounded reads of other applications' files. They wait for the disk: call them off the main thread. They
/// throw `AutomationError`, or `FileError` for the system's own failures.
struct ReadOnlyStorage {
    static constexpr std::int64_t maximumReadBytes = 16 << 20;

    static std::uint64_t fileSize(const Path& file);
    static std::string readFile(const Path& file, std::int64_t maximumBytes);
    /// `maximumResultBytes` bounds the value as written, and throws `ResultTooLargeError` past it.
    static Json readJSON(const Path& file, std::int64_t maximumBytes,
                         std::size_t maximumResultBytes = unlimited);
    /// For the results that need no bound of their own.
    static constexpr std::size_t unlimited = SIZE_MAX;

    /// The complete lines from `offset` on. A tail that fills the limit counts as exceeding it.
    /// `maximumResultBytes` bounds the lines as base64 texts in a JSON array, and throws
    /// `ResultTooLargeError` past it.
    static FileTail<std::string> readTail(const Path& file, std::uint64_t offset, std::int64_t maximumBytes,
                                          std::size_t maximumResultBytes = unlimited);
    /// `maximumResultBytes` bounds the lines as they stand, in a JSON array.
    static FileTail<Json> readJSONLTail(const Path& file, std::uint64_t offset, std::int64_t maximumBytes,
                                        std::size_t maximumResultBytes = unlimited);
    static std::string readLastBytes(const Path& file, std::int64_t maximumBytes);
    /// One "select" or "pragma table_info" that yields at most `rowLimit` rows, itself at most 500.
    /// `maximumResultBytes` bounds the rows as JSON objects, names and values alike.
    static std::vector<SQLiteRow> query(const Path& database, const std::string& statement,
                                        const Json::Array& bindings, std::int64_t rowLimit,
                                        std::size_t maximumResultBytes = unlimited);
};

} // namespace velk
