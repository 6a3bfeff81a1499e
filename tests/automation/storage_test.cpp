#include "automation/command_runner.hpp"
#include "automation/hook_inbox.hpp"
#include "automation/read_only_database.hpp"
#include "automation/read_only_file_observer.hpp"
#include "platform/linux/files/inotify_file_watcher.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <thread>

namespace velk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ElementsAre;

struct Storage : testing::Test {
    Storage() {
        sqlite3* connection = nullptr;
        sqlite3_open(database.c_str(), &connection);
        sqlite3_exec(connection,
                     "create table t(i, r, s, b, n); insert into t values (1, 0.5, 'é', x'00ff', null), (2, "
                     "0, '', x'', 0)",
                     nullptr, nullptr, nullptr);
        sqlite3_close(connection);
    }

    ChildProcesses children;
    ScratchFolder folder;
    Path file = folder / "file";
    Path database = folder / "state.db";
    ManualLoop loop;
    InotifyFileWatcher watcher{loop};
};

TEST_F(Storage, ReadsAreBoundedAndOnlyFromRegularFiles) {
    appendToFile(file, "[1] ");
    EXPECT_EQ(ReadOnlyStorage::readJSON(file, 4), "[1]"_json);
    EXPECT_EQ(ReadOnlyStorage::readLastBytes(file, 2), "] ");
    EXPECT_EQ(failureOf([&] { ReadOnlyStorage::readFile(file, 0); }), "The file read limit is invalid");
    EXPECT_EQ(failureOf([&] { ReadOnlyStorage::fileSize(folder.path()); }), "The file is unavailable");

    const Path fifo = folder / "fifo";
    ::mkfifo(fifo.c_str(), 0600);
    // The last reports no size, yet is longer than the limit.
    for (const Path& path : {file, fifo, Path("/proc/self/maps")})
        EXPECT_EQ(failureOf([&] { ReadOnlyStorage::readFile(path, 3); }),
                  "The file is unavailable or exceeds the read limit");
    for (const Path& path : {fifo, Path(file.native() + "\0.json"s)})
        EXPECT_THROW(ReadOnlyStorage::readTail(path, 0, 9), FileError);
}

TEST_F(Storage, ATailConsumesCompleteLinesOnly) {
    appendToFile(file, "1\r\n\n2\n{\"half");
    const auto tail = ReadOnlyStorage::readTail(file, 0, 13);
    EXPECT_THAT(tail.lines, ElementsAre("1\r", "2"));
    EXPECT_EQ(tail.nextOffset, 6U);
    EXPECT_EQ(ReadOnlyStorage::readTail(file, UINT64_MAX, 13).nextOffset, UINT64_MAX);
    EXPECT_EQ(failureOf([&] { ReadOnlyStorage::readTail(file, 0, 12); }),
              "The file tail exceeded the read limit");
    EXPECT_EQ(failureOf([&] { ReadOnlyStorage::readTail(file, 0, -1); }), "The file tail limit is invalid");

    appendToFile(file, "\":3}\n");
    EXPECT_THAT(ReadOnlyStorage::readJSONLTail(file, 6, 99).lines, ElementsAre(R"({"half": 3})"_json));
    EXPECT_EQ(failureOf([&] { ReadOnlyStorage::readJSONLTail(file, 7, 99); }),
              "The file contains an invalid JSONL record");
}

TEST_F(Storage, AQueryIsOneBoundedRead) {
    EXPECT_EQ(
        Json(ReadOnlyStorage::query(database, " SELECT * from t where i = ? and s = ?; ", {true, "é"}, 1)
                 .at(0)),
        R"({"i": 1, "r": 0.5, "s": "é", "b": "AP8=", "n": null})"_json);
    EXPECT_EQ(ReadOnlyStorage::query(database, "pragma table_info(t)", {}, 5).size(), 5U);

    const auto notAllowed = "Only one bounded read-only SQLite query is allowed";
    const std::tuple<std::string, Json::Array, std::string_view> cases[] = {
        {"delete from t", {}, notAllowed},
        {"select 1; select 2", {}, notAllowed},
        {"select 1\0 from t"s, {}, notAllowed},
        {"select x from t", {}, "The SQLite query could not be prepared"},
        {"select ?", {Json::Object{}}, "SQLite bindings must be scalar values"},
        {"select ?", {1, 2}, "A SQLite value could not be bound"},
        {"select i from t", {}, "The SQLite query exceeded its row limit"},
        {"select zeroblob(900000000)", {}, "The SQLite query failed"},
    };
    for (const auto& [statement, bindings, sentence] : cases)
        EXPECT_EQ(failureOf([&] { ReadOnlyStorage::query(database, statement, bindings, 1); }), sentence);

    // SQLite would build each value in full, and the row of them, before any could be counted.
    constexpr std::size_t answer = 1 << 20;
    const auto query = [&](const std::string& statement) {
        return failureOf([&] { ReadOnlyDatabase(database).rows(statement, {}, 1, answer); });
    };
    const std::string tooLarge = ResultTooLargeError().what();
    EXPECT_EQ(query(fmt::format("select cast(zeroblob({}) as text) as v", answer + 1)), tooLarge);
    std::string row = "select 1 as a";
    for (int column = 0; column < 40; ++column)
        row += fmt::format(", hex(zeroblob({})) as c{}", answer / 4, column);
    EXPECT_EQ(query(row), tooLarge);
    row = "select 1 as a";
    for (int column = 0; column < 100; ++column)
        row += fmt::format(", hex(zeroblob({})) as c{}", answer * 3 / 8, column);
    EXPECT_EQ(query(row), tooLarge);
    EXPECT_EQ(query(fmt::format("select hex(zeroblob({})) as v, 1 as w", answer / 2 - 32)), "no error");

    const auto endless =
        "select count(*) from (with recursive n(i) as (select 1 union all select i from n) select i from n)";
    EXPECT_EQ(failureOf([&] { ReadOnlyDatabase(database, 10ms).rows(endless, {}, 1); }),
              "The SQLite query failed");
    EXPECT_EQ(failureOf([&] { ReadOnlyStorage::query(file, "select 1", {}, 1); }),
              "The SQLite database could not be opened read-only");
}

TEST_F(Storage, AQueryWaitsForAWriteToEnd) {
    sqlite3* owner = nullptr;
    sqlite3_open(database.c_str(), &owner);
    sqlite3_exec(owner, "pragma synchronous = off; begin exclusive; delete from t", nullptr, nullptr,
                 nullptr);
    const std::jthread writer([owner] {
        std::this_thread::sleep_for(50ms);
        sqlite3_exec(owner, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(owner);
    });
    EXPECT_TRUE(ReadOnlyStorage::query(database, "select * from t", {}, 5).empty());
}

// As Cursor writes its state: for a second at a time, with a few milliseconds between two writes.
TEST_F(Storage, AQueryFindsTheShortGapsBetweenLongWrites) {
    constexpr auto write = 1s;
    constexpr auto gap = 20ms;
    constexpr int queries = 4;
    std::atomic<bool> isOver = false;
    std::atomic<int> writes = 0;
    const std::jthread writer([&] {
        sqlite3* owner = nullptr;
        sqlite3_open(database.c_str(), &owner);
        sqlite3_busy_timeout(owner, 10'000);
        while (!isOver) {
            if (sqlite3_exec(owner, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK)
                writes.fetch_add(1);
            std::this_thread::sleep_for(write);
            sqlite3_exec(owner, "commit", nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(gap);
        }
        sqlite3_close(owner);
    });
    int answered = 0;
    for (int query = 0; query < queries; ++query) {
        // Each in the middle of a write.
        for (const int seen = writes.load(); writes.load() == seen;)
            std::this_thread::yield();
        try {
            answered += ReadOnlyStorage::query(database, "select i from t", {}, 5).size() == 2 ? 1 : 0;
        } catch (const AutomationError&) {
        }
    }
    isOver = true;
    EXPECT_EQ(answered, queries);
}

TEST_F(Storage, ObserversHearOfChangesButNotOfReads) {
    int fileChanges = 0;
    int folderChanges = 0;
    ReadOnlyFileObserver ofFile(watcher, file, [&] { ++fileChanges; });
    EXPECT_EQ(failureOf([&] { ofFile.start(); }), "The observed file is unavailable");
    appendToFile(file, "a");
    ofFile.start();
    EXPECT_EQ(failureOf([&] { ofFile.start(); }), "The file observer is already running");
    ReadOnlyFileObserver ofFolder(watcher, folder.path(), [&] { ++folderChanges; });
    ofFolder.start();
    // Another observer of the same file comes and goes.
    ReadOnlyFileObserver(watcher, file, [] {}).start();

    ReadOnlyStorage::query(database, "select * from t", {}, 9);
    appendToFile(file, "b");
    ASSERT_TRUE(loop.waitUntil([&] { return fileChanges == 1; }));
    EXPECT_EQ(folderChanges, 0);

    writeFileAtomically(file, "replaced");
    EXPECT_TRUE(loop.waitUntil([&] { return fileChanges > 1 && folderChanges > 0; }));
}

TEST_F(Storage, AWatchMayEndAnotherWhileChangesAreReportedAndOutliveItsWatcher) {
    const Path other = folder / "other";
    appendToFile(file, "");
    appendToFile(other, "");
    int reports = 0;
    Subscription second;
    const Subscription first = watcher.watch(file, [&] {
        ++reports;
        second = {};
    });
    second = watcher.watch(other, [&] { reports += 100; });
    appendToFile(file, "a");
    appendToFile(other, "a");
    ASSERT_TRUE(loop.waitUntil([&] { return reports > 0; }));
    // Reported in order, so by the next report of the first any of the second has come.
    appendToFile(file, "b");
    ASSERT_TRUE(loop.waitUntil([&] { return reports > 1; }));
    EXPECT_EQ(reports, 2);

    second = watcher.watch(other, [&] { reports += 100; });
    appendToFile(other, "b");
    EXPECT_TRUE(loop.waitUntil([&] { return reports == 102; }));

    Subscription outliving;
    {
        InotifyFileWatcher gone(loop);
        outliving = gone.watch(file, [] {});
    }
    outliving = {};
}

TEST_F(Storage, TheInboxDeliversCompleteEventsOldestFirst) {
    const Path root = folder / "it's $here";
    for (const char* name : {"event.a.json", "event.b.json", "events.json", "event.c.JSON", ".event.d.json"})
        appendToFile(root / name, name);
    fs::last_write_time(root / "event.b.json", fs::file_time_type::clock::now() - 1h);

    std::vector<std::string> events;
    HookInbox inbox(loop, watcher, root, [&](const Path& event) {
        events.push_back(readFile(event));
        fs::remove(event);
        return true;
    });
    inbox.start();
    ASSERT_TRUE(loop.waitUntil([&] { return events.size() == 2; }));

    TaskScope scope(loop);
    scope.spawn([&]() -> Task<> {
        co_await CommandRunner::run(children, {inbox.commandURL(), {}, {}, "dropped", 30, 99});
    });
    ASSERT_TRUE(loop.waitUntil([&] { return events.size() == 3; }));
    EXPECT_THAT(events, ElementsAre("event.b.json", "event.a.json", "dropped"));
}

TEST_F(Storage, TheInboxRemovesTheTemporaryOfAScriptKilledAnHourAgo) {
    const Path root = folder / "inbox";
    // As a script killed while it copied its event leaves them, but for their age.
    for (const auto& [name, age] : {std::pair{".event.old", 61min}, {".event.new", 59min}}) {
        appendToFile(root / name, R"({"prompt":"my secret"})");
        fs::last_write_time(root / name, fs::file_time_type::clock::now() - age);
    }
    fs::create_directories(root / ".event.folder");
    fs::last_write_time(root / ".event.folder", fs::file_time_type::clock::now() - 2h);

    int events = 0;
    HookInbox inbox(loop, watcher, root, [&](const Path& event) {
        fs::remove(event);
        return ++events > 0;
    });
    inbox.start();
    appendToFile(root / "event.a.json", "{}");
    ASSERT_TRUE(loop.waitUntil([&] { return events == 1; }));
    loop.drain();
    EXPECT_FALSE(fs::exists(root / ".event.old"));
    EXPECT_TRUE(fs::exists(root / ".event.new"));
    EXPECT_TRUE(fs::exists(root / ".event.folder"));
}

TEST_F(Storage, TheInboxOffersAgainOnlyWhatItsHandlerCouldNotTake) {
    const Path root = folder / "inbox";
    const auto drop = [&](int index) {
        const Path file = root / fmt::format("event.{}.json", index);
        appendToFile(file, "x");
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(10 - index));
    };
    for (int index = 0; index < 5; ++index)
        drop(index);

    // Taken files stay in the folder: the handler answers for them.
    int room = 2;
    std::vector<std::string> offers;
    HookInbox inbox(loop, watcher, root, [&](const Path& event) {
        const bool taken = room > 0;
        room -= taken ? 1 : 0;
        offers.push_back((taken ? "" : "-") + event.stem().string());
        return taken;
    });
    inbox.start();
    ASSERT_TRUE(loop.waitUntil([&] { return offers.size() >= 3; }));
    drop(5);
    room = 10;
    inbox.offerAgain();
    ASSERT_TRUE(loop.waitUntil([&] { return offers.size() >= 7; }));
    loop.drain();
    EXPECT_THAT(offers,
                ElementsAre("event.0", "event.1", "-event.2", "event.2", "event.3", "event.4", "event.5"));
}

} // namespace
} // namespace velk::test
