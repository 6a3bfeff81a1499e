#include "automation/read_only_database.hpp"

#include "base/bytes.hpp"
#include "base/text.hpp"

#include <fmt/core.h>
#include <sqlite3.h>

#include <thread>

namespace velk {
namespace {

using enum AutomationFailure;

/// For one value, and for all that a query returns.
constexpr std::size_t largestResultBytes = 64 << 20;
constexpr int instructionsBetweenDeadlineChecks = 1000;
constexpr Duration longestLockWait = 2s;
/// The application that owns the database may leave only a few milliseconds between two writes, and SQLite's
/// own wait looks only every tenth of a second, so it would miss most of those gaps.
constexpr Duration lockCheckInterval = 5ms;

int isPastDeadline(void* deadline) {
    return std::chrono::steady_clock::now() > *static_cast<const Instant*>(deadline) ? 1 : 0;
}

int waitForLock(void* deadline, int checks) {
    if (checks * lockCheckInterval >= longestLockWait || isPastDeadline(deadline))
        return 0;
    std::this_thread::sleep_for(lockCheckInterval);
    return 1;
}

int bindValue(sqlite3_stmt* statement, int index, const Json& value) {
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    if (const auto flag = value.boolean())
        return sqlite3_bind_int(statement, index, *flag ? 1 : 0);
    if (const auto number = value.number())
        return sqlite3_bind_double(statement, index, *number);
    if (const auto text = value.stringView())
        return sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    throw AutomationError(invalidRequest, "SQLite bindings must be scalar values");
}

Json columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return text ? Json(text::sanitized(text)) : Json();
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        return encodeBase64({bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))});
    }
    default:
        return nullptr;
    }
}

[[noreturn]] void failQuery() {
    throw AutomationError(ioFailure, "The SQLite query failed");
}

/// What a value takes when written, at least: escapes may add to a text.
std::size_t writtenSize(const Json& value) {
    if (const auto text = value.stringView())
        return text->size() + 2;
    // The longest number or "null".
    return 24;
}

/// Every byte counts, the names' too: a query may name thousands of long columns.
SQLiteRow currentRow(sqlite3_stmt* statement, std::size_t& resultBytes, std::size_t maximumBytes) {
    SQLiteRow row;
    resultBytes += 2;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        Json value = columnValue(statement, column);
        const char* name = sqlite3_column_name(statement, column);
        std::string key = name ? name : fmt::format("column{}", column);
        resultBytes += key.size() + 4 + writtenSize(value);
        if (resultBytes > largestResultBytes)
            failQuery();
        if (resultBytes > maximumBytes)
            throw ResultTooLargeError();
        row.insert_or_assign(std::move(key), std::move(value));
    }
    return row;
}

} // namespace

ReadOnlyDatabase::ReadOnlyDatabase(const Path& file, Duration timeLimit)
    : deadline_(std::chrono::steady_clock::now() + timeLimit), connection_(nullptr, sqlite3_close) {
    // Opening a FIFO would wait for ever, and a relative path could be taken for a "file:" URI.
    std::error_code ignored;
    sqlite3* connection = nullptr;
    const bool isOpen = !contains(file.native(), '\0') && std::filesystem::is_regular_file(file, ignored) &&
                        sqlite3_open_v2(std::filesystem::absolute(file, ignored).c_str(), &connection,
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK;
    connection_.reset(connection);
    if (!isOpen)
        throw AutomationError(ioFailure, "The SQLite database could not be opened read-only");

    // The application that owns the database locks it for a moment with every write.
    sqlite3_busy_handler(connection, waitForLock, &deadline_);
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, static_cast<int>(largestResultBytes));
    sqlite3_progress_handler(connection, instructionsBetweenDeadlineChecks, isPastDeadline, &deadline_);
}

std::vector<SQLiteRow> ReadOnlyDatabase::rows(const std::string& statement, const Json::Array& bindings,
                                              std::size_t rowLimit, std::size_t maximumResultBytes) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection_.get(), statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK ||
        !prepared)
        throw AutomationError(invalidRequest, "The SQLite query could not be prepared");
    const ScopeExit finalize([prepared] { sqlite3_finalize(prepared); });

    for (int index = 1; const Json& binding : bindings) {
        if (bindValue(prepared, index++, binding) != SQLITE_OK)
            throw AutomationError(ioFailure, "A SQLite value could not be bound");
    }

    // SQLite builds a whole row before any of it can be counted. No value may be longer than the answer, and
    // the row no longer than all that a query may return.
    const auto columns = static_cast<std::size_t>(std::max(1, sqlite3_column_count(prepared)));
    const std::size_t valueBound = std::min(maximumResultBytes, largestResultBytes / columns);
    sqlite3_limit(connection_.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(valueBound));

    std::vector<SQLiteRow> rows;
    std::size_t resultBytes = 0;
    for (int step = 0; (step = sqlite3_step(prepared)) != SQLITE_DONE;) {
        // Past either bound, the answer could not hold it.
        if (step == SQLITE_TOOBIG && maximumResultBytes <= largestResultBytes)
            throw ResultTooLargeError();
        if (step != SQLITE_ROW)
            failQuery();
        if (rows.size() == rowLimit)
            throw AutomationError(outputLimitExceeded, "The SQLite query exceeded its row limit");
        rows.push_back(currentRow(prepared, resultBytes, maximumResultBytes));
    }
    return rows;
}

} // namespace velk
