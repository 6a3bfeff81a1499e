#include "base/limits.hpp"
#include "platform/linux/file_user_defaults.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <sys/inotify.h>
#include <unistd.h>

namespace velk {
namespace {

namespace fs = std::filesystem;

TEST(FileUserDefaults, StoresPlainJsonPrivatelyEvenWhenTheProgramQuitsAtOnce) {
    const test::ScratchFolder folder;
    const Path file = folder / "defaults.json";
    writeFileAtomically(file, R"({"kept":[1],"removed":true})", fs::perms{0644});
    {
        test::RealLoop loop;
        FileUserDefaults defaults(loop, file);
        EXPECT_EQ(defaults.get<std::string>("kept"), std::nullopt);
        defaults.set("bytes", Bytes{1, 2, 3});
        defaults.remove("removed");
        EXPECT_THROW(defaults.set("poison", std::nan("")), JsonError);
    }
    EXPECT_EQ(Json::parse(readFile(file)), R"({"bytes":"AQID","kept":[1]})"_json);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms{0600});
}

TEST(FileUserDefaults, SetsADamagedFileAside) {
    const test::ScratchFolder folder;
    writeFileAtomically(folder / "defaults.json", "{broken");
    test::ManualLoop loop;
    FileUserDefaults defaults(loop, folder / "defaults.json");
    const Path aside = fs::directory_iterator(folder.path())->path();
    defaults.set("a", 1);
    loop.drain();

    EXPECT_EQ(readFile(aside), "{broken");
    EXPECT_EQ(Json::parse(readFile(folder / "defaults.json")), R"({"a":1})"_json);
}

/// Holds the background work until the test runs it.
struct HeldBackground final : test::ManualLoopWithBackground {
    using ManualLoopWithBackground::ManualLoopWithBackground;
    void runInBackground(Callback work) override { held.push_back(std::move(work)); }
    /// Runs it all, with what it posts back, and counts the writes: each makes a file of its own first.
    int runHeld(const Path& folder) {
        const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        EXPECT_GE(::inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE), 0);
        for (loop_.drain(); !held.empty(); loop_.drain())
            std::exchange(held, {}).front()();
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t size = 0; (size = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
            for (char* next = buffer; next < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(next);
                ++writes;
                next += sizeof(inotify_event) + event->len;
            }
        }
        return writes;
    }

    std::deque<Callback> held;
};

TEST(FileUserDefaults, ChangesMadeWhileAWriteWaitsFoldIntoOne) {
    const test::ScratchFolder folder;
    test::ManualLoop loop;
    HeldBackground background(loop);
    FileUserDefaults defaults(background, folder / "defaults.json");
    for (int turn = 0; turn < 100; ++turn) {
        defaults.set("turn", turn);
        loop.drain();
    }
    const int writes = background.runHeld(folder.path());
    EXPECT_LE(writes, 2);
    EXPECT_GE(writes, 1);
    EXPECT_EQ(Json::parse(readFile(folder / "defaults.json")), R"({"turn":99})"_json);
}

TEST(FileUserDefaults, ASynchronizeThatIsStoppedEndsAtOnceEvenInTheTurnItsWriteEnds) {
    const test::ScratchFolder folder;
    test::ManualLoop loop;
    HeldBackground background(loop);
    FileUserDefaults defaults(background, folder / "defaults.json");
    TaskScope scope(loop);
    std::vector<std::string> outcomes;
    const auto synchronize = [&]() -> Task<> {
        try {
            co_await defaults.synchronize();
            outcomes.emplace_back("synchronized");
        } catch (const CancellationError&) {
            outcomes.emplace_back("cancelled");
        }
    };
    defaults.set("a", 1);
    const TaskHandle whileWriting = scope.spawn(synchronize);
    const TaskHandle asItEnds = scope.spawn(synchronize);
    loop.drain();
    whileWriting.cancel();
    loop.drain();
    EXPECT_EQ(outcomes, std::vector<std::string>{"cancelled"});

    ASSERT_FALSE(background.held.empty());
    while (!background.held.empty())
        std::exchange(background.held, {}).front()();
    asItEnds.cancel();
    loop.drain();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"cancelled", "cancelled"}));
    EXPECT_EQ(Json::parse(readFile(folder / "defaults.json")), R"({"a":1})"_json);
}

TEST(FileUserDefaults, AnotherSpellingOfTheSameTextIsAChange) {
    const test::ScratchFolder folder;
    test::ManualLoop loop;
    HeldBackground background(loop);
    FileUserDefaults defaults(background, folder / "defaults.json");
    defaults.set("name", std::string("\u00E9"));
    background.runHeld(folder.path());
    defaults.set("name", std::string("e\u0301"));
    EXPECT_EQ(background.runHeld(folder.path()), 1);
    EXPECT_EQ(Json::parse(readFile(folder / "defaults.json"))["name"], "e\u0301");
    defaults.set("name", std::string("e\u0301"));
    EXPECT_EQ(background.runHeld(folder.path()), 0);
}

TEST(FileUserDefaults, AFailedWriteFailsSynchronizeAndIsTriedAgain) {
    const test::ScratchFolder folder;
    test::ManualLoop loop;
    FileUserDefaults defaults(loop, folder / "blocked/defaults.json");
    writeFileAtomically(folder / "blocked", "a file where the folder should be");
    defaults.set("kept", true);
    EXPECT_THROW(loop.run(defaults.synchronize()), FileError);
    EXPECT_THROW(loop.run(defaults.synchronize()), FileError);

    fs::remove(folder / "blocked");
    loop.advance(5s);
    EXPECT_EQ(Json::parse(readFile(folder / "blocked/defaults.json")), R"({"kept":true})"_json);
    loop.run(defaults.synchronize());
}

TEST(FileUserDefaults, NeverHoldsMoreThanTheNextStartCanRead) {
    const test::ScratchFolder folder;
    const Path file = folder / "defaults.json";
    test::ManualLoop loop;
    FileUserDefaults defaults(loop, file);
    defaults.set("small", 1);
    // The braces, the two lines with their keys, the 1 and the quotes of the text.
    const std::size_t fitting = FileUserDefaults::maximumFileBytes - 3 - (6 + 7 + 1) - (6 + 7 + 2);
    defaults.set("large", std::string(fitting, 'x'));
    loop.run(defaults.synchronize());
    EXPECT_EQ(fs::file_size(file), FileUserDefaults::maximumFileBytes);
    EXPECT_EQ(FileUserDefaults(loop, file).get<std::string>("large")->size(), fitting);

    EXPECT_THROW(defaults.set("large", std::string(fitting + 1, 'x')), FileError);
    EXPECT_THROW(defaults.set("more", true), FileError);
    defaults.remove("small");
    defaults.set("large", std::string(fitting + 1, 'x'));
    loop.run(defaults.synchronize());
    const FileUserDefaults stored(loop, file);
    EXPECT_EQ(stored.get<std::string>("large")->size(), fitting + 1);
    EXPECT_TRUE(stored.value("small").isNull());
}

TEST(FileUserDefaults, NeverHoldsWhatTheNextStartWouldSetAside) {
    const test::ScratchFolder folder;
    const Path file = folder / "defaults.json";
    test::ManualLoop loop;
    FileUserDefaults defaults(loop, file);
    defaults.set("identity", true);
    // The file's object holds each value, and itself counts as one.
    const auto nested = [](std::size_t depth) {
        Json value = Json::Array{};
        while (--depth > 0)
            value = Json::Array{std::move(value)};
        return value;
    };
    const std::size_t deepest = JsonLimits::maximumDepth - 1;
    EXPECT_THROW(defaults.setValue("deep", nested(deepest + 1)), JsonError);
    defaults.setValue("deep", nested(deepest));
    const std::size_t most = JsonLimits::maximumValues - 1 - 1 - deepest;
    EXPECT_THROW(defaults.setValue("many", Json::Array(most, 0)), FileError);
    defaults.setValue("many", Json::Array(most - 1, 0));
    loop.run(defaults.synchronize());

    const FileUserDefaults stored(loop, file);
    EXPECT_EQ(stored.value("identity"), Json(true));
    EXPECT_EQ(stored.value("many").array()->size(), most - 1);
    EXPECT_EQ(stored.value("deep"), nested(deepest));
}

TEST(FileUserDefaults, ACancelledSynchronizeEndsAtOnceAndHearsNothingLater) {
    const test::ScratchFolder folder;
    test::ManualLoop loop;
    HeldBackground background(loop);
    FileUserDefaults defaults(background, folder / "blocked/defaults.json");
    writeFileAtomically(folder / "blocked", "a file where the folder should be");
    defaults.set("kept", true);
    std::vector<std::string> outcomes;
    TaskScope scope(background);
    const TaskHandle waiting = scope.spawn([&]() -> Task<> {
        try {
            co_await defaults.synchronize();
            outcomes.emplace_back("written");
        } catch (const CancellationError&) {
            outcomes.emplace_back("cancelled");
        } catch (const FileError&) {
            outcomes.emplace_back("failed");
        }
    });
    loop.drain();
    waiting.cancel();
    loop.drain();
    EXPECT_EQ(outcomes, std::vector<std::string>{"cancelled"});
    background.runHeld(folder.path());
    EXPECT_EQ(outcomes, std::vector<std::string>{"cancelled"});
}

TEST(XdgPaths, FallBackToTheHomeFolderAndRefuseASharedTemporaryFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    const Paths paths = xdgPaths();
    EXPECT_EQ(paths.configuration, paths.home / ".config");
    EXPECT_EQ(paths.logs("App"), paths.home / ".config/App/logs");
    fs::create_directories(paths.home / "Library/Logs/App");
    EXPECT_EQ(paths.logs("App"), paths.home / "Library/Logs/App");

    fs::permissions(paths.temporary, fs::perms::all);
    EXPECT_THROW(xdgPaths(), Error);
}

} // namespace
} // namespace velk
