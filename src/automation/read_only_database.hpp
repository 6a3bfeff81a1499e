#pragma once

#include "automation/read_only_storage.hpp"
#include "base/time.hpp"
#include "base/utility.hpp"

#include <memory>

struct sqlite3;

namespace velk {

/// One connection to another application's SQLite database, with bounds on time and memory. It throws
/// `AutomationError`.
class ReadOnlyDatabase : Pinned {
public:
    /// The time limit runs from here and covers every query.
    explicit ReadOnlyDatabase(const Path& file, Duration timeLimit = 5s);

    /// Past `maximumResultBytes`, as JSON objects of names and values, throws `ResultTooLargeError`.
    std::vector<SQLiteRow> rows(const std::string& statement, const Json::Array& bindings,
                                std::size_t rowLimit, std::size_t maximumResultBytes = SIZE_MAX);

private:
    Instant deadline_;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> connection_;
};

} // namespace velk
