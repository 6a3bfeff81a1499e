// The "cursor" client of the real program, driven by a controller. A stand-in plays Cursor's window.

#include "base/text.hpp"
#include "support/cursor/cursor_files.hpp"
#include "support/dictation/whisper_stand_in.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>

namespace velk::test {
namespace {

using namespace dictation_action;
using enum ClientResourcePhase;
using State = ClientStateSnapshot;
using testing::ElementsAre;

/// Longer than a file counts as freshly written, and several polls more.
constexpr Duration quietSpell = 2500ms;

const Json cursorWindow = R"({
  "identifier": "com.todesktop.230313mzl4w4u92", "title": "Cursor", "frame": [0, 0, 800, 600],
  "onKey": {"Return": {}, "Ctrl+Return": {}},
  "children": [{"id": "composer", "role": "textArea", "focused": true}]})"_json;

/// Tells which of some files any process has opened.
class OpenedFiles {
public:
    void watch(const Path& file) { files_[::inotify_add_watch(events_.get(), file.c_str(), IN_OPEN)] = file; }

    std::set<Path> take() {
        std::set<Path> opened;
        for (inotify_event event{}; ::read(events_.get(), &event, sizeof event) > 0;)
            opened.insert(files_.at(event.wd));
        return opened;
    }

private:
    FileDescriptor events_{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    std::map<int, Path> files_;
};

struct Cursor : testing::Test {
    Cursor() {
        host.environment["PATH"].insert(0, (scratch / "bin:").native());
        writeScript(scratch / "bin/xdg-open", fmt::format("echo \"$1\" >> '{}'", links.native()));
        for (const auto& [key, value] : whisper.defaults())
            host.setDefault(key, value);
        window.install(RunningHost::home(), "Cursor", "2.1");
    }

    State start() {
        host.start();
        phone = phone ? host.connect() : host.pair();
        return awaitState([](const State& state) { return !state.resources.empty(); });
    }
    State awaitState(std::function<bool(const State&)> condition) {
        return phone->awaitState(ClientID::cursor, std::move(condition));
    }
    void awaitPhase(ClientResourcePhase phase) {
        awaitState([=](const State& state) {
            return !state.resources.empty() && state.resources[0].phase == phase;
        });
    }

    void putTasks(int first, int last) {
        for (int task = first; task <= last; ++task)
            files.putTask(task, task);
    }
    static std::string titlesIn(const State& state) {
        std::vector<std::string> titles;
        for (const ClientResource& task : state.resources)
            titles.push_back(task.title);
        return text::join(titles, ", ");
    }

    ClientActionResult perform(std::string behaviorID, std::optional<int> task = {},
                               const char* order = "sidebar") {
        return phone->perform({.clientID = ClientID::cursor,
                               .behaviorID = std::move(behaviorID),
                               .targetID = task ? std::optional(CursorFiles::id(*task)) : std::nullopt,
                               .value = Json(Json::Object{{"taskKeyOrder", order}})});
    }
    /// The keys that the window has had since the last call, once there are `count` of them.
    std::vector<std::string> takeKeys(std::size_t count) {
        EXPECT_TRUE(
            loop.runUntil([&] { return std::ssize(window.events()) >= takenKeys + std::ptrdiff_t(count); }));
        const auto events = window.events();
        return {events.begin() + std::exchange(takenKeys, std::ssize(events)), events.end()};
    }
    bool hasOpenedLinkTo(int task) {
        return loop.runUntil([&] {
            return readFileIfPresent(links) ==
                   fmt::format("cursor://anysphere.cursor-deeplink/agent?id={}\n", CursorFiles::id(task));
        });
    }

    RealLoop loop;
    ScratchFolder scratch;
    Path links = scratch / "links";
    CursorFiles files{RunningHost::home()};
    WhisperStandIn whisper{scratch / "whisper"};
    StandInApplication window{loop, cursorWindow};
    std::ptrdiff_t takenKeys = 0;
    RunningHost host{loop};
    std::unique_ptr<TestController> phone;
};

TEST_F(Cursor, ListsManyTasksInOrderAndReadsAgainOnlyWhatChanged) {
    putTasks(1, 500);
    OpenedFiles opened;
    opened.watch(files.database());
    for (int task = 1; task <= 500; ++task) {
        files.appendTranscript(task, "{}\n");
        opened.watch(files.transcript(task));
    }
    const State state = start();
    EXPECT_EQ(titlesIn(state), "Task 500, Task 499, Task 498, Task 497, Task 496, Task 495");
    EXPECT_EQ(state.runtimeVersion, "2.1");

    ASSERT_TRUE(loop.runUntil([&] {
        loop.runFor(quietSpell);
        return opened.take().empty();
    }));
    files.appendTranscript(500, "{\"type\":\"turn_ended\",\"status\":\"error\"}\n");
    const State next = awaitState([&](const State& later) { return later.sequence > state.sequence; });
    EXPECT_EQ(next.resources.at(0).phase, failed) << "Nothing was published in between";
    EXPECT_THAT(opened.take(), ElementsAre(files.transcript(500)));
}

TEST_F(Cursor, InputGoesOnWhileTheDatabaseHangs) {
    putTasks(1, 1);
    window.start();
    start();

    // Whoever opens a leased file waits until the holder, who gets a harmless signal, lets go.
    const FileDescriptor database(::open(files.database().c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(loop.runUntil([&] {
        return ::fcntl(database.get(), F_SETSIG, SIGURG) == 0 &&
               ::fcntl(database.get(), F_SETLEASE, F_WRLCK) == 0;
    }));
    ::futimens(database.get(), nullptr);
    ASSERT_TRUE(loop.runUntil([&] { return ::fcntl(database.get(), F_GETLEASE) != F_WRLCK; }));

    EXPECT_EQ(perform("newTask").detail, "Opened a new Cursor task");
    EXPECT_THAT(takeKeys(1), ElementsAre("key Ctrl+N"));
}

TEST_F(Cursor, FollowsARunThroughALargeLogAndRemembersThatItWasRead) {
    files.putTask(1, 1);
    std::string chatter;
    while (chatter.size() < 2 << 20)
        chatter += "2026-01-02 09:00:00.000 [info] Extension host is responsive\n";
    // Seen first while small: a log that is large already is not followed.
    files.appendLog("");
    window.start();
    EXPECT_EQ(start().resources[0].phase, idle);

    files.appendLog(chatter + CursorFiles::acquireLine(1, "7"));
    awaitPhase(active);
    files.putTask(1, 2, {{"hasUnreadMessages", true}});
    files.appendTranscript(1,
                           R"({"role":"assistant","message":{"content":[{"type":"text","text":"Done"}]}})");
    files.appendLog(chatter + CursorFiles::releaseLine(1, "7"));
    awaitPhase(completedUnread);
    const AgentTaskPreview preview = perform("resource.preview", 1).taskPreview.value();
    EXPECT_EQ(preview.latestAssistantMessage, "Done");
    EXPECT_EQ(preview.turnCompletedAt.value().secondsSince(preview.turnStartedAt.value()), 179.75);

    EXPECT_EQ(perform("resource.open", 1).resultingState.value().resources.at(0).phase, idle);
    host.quit();
    EXPECT_EQ(start().resources[0].phase, idle);
}

TEST_F(Cursor, ActionsReachTheirTaskWhileTheSidebarSortsItself) {
    putTasks(1, 7);
    files.putTask(5, 5, {{"hasBlockingPendingActions", true}});
    files.appendTranscript(5,
                           R"({"role":"assistant","message":{"content":[{"type":"text","text":"May I?"}]}})");
    files.select(5);
    window.start();
    EXPECT_TRUE(start().behaviorStates.at("approval.approve").isAvailable);

    // Each action follows its change at once, before the next poll could notice it.
    putTasks(8, 8);
    EXPECT_EQ(perform("approval.approve", 5).detail, "Sent Cursor's approval shortcut");
    EXPECT_THAT(takeKeys(2), ElementsAre("key Ctrl+4", "key Ctrl+Return"));
    // Answered once, a request is answered again only when Cursor shows it waiting anew.
    putTasks(9, 9);
    EXPECT_EQ(perform("approval.decline", 5).detail, "That Cursor request has already been answered");
    files.execute(
        fmt::format("UPDATE composerHeaders SET lastUpdatedAt = lastUpdatedAt + 1000 WHERE composerId = '{}'",
                    CursorFiles::id(5)));
    EXPECT_EQ(perform("approval.decline", 5).detail, "Sent Cursor's decline shortcut");
    EXPECT_THAT(takeKeys(2), ElementsAre("key Ctrl+5", "key Esc"));
    putTasks(10, 10);
    EXPECT_EQ(perform("resource.open", 5).detail, "Opened Task 5");
    EXPECT_THAT(takeKeys(1), ElementsAre("key Ctrl+6"));

    putTasks(11, 11);
    EXPECT_EQ(perform("composer.submit", 5).detail, "That Cursor task is not in the first six task slots");
    EXPECT_EQ(perform("resource.preview", 5).taskPreview.value().latestAssistantMessage, "May I?");
    EXPECT_EQ(perform("resource.open", 5, "recent").detail, "Opened Task 5");
    EXPECT_TRUE(hasOpenedLinkTo(5));
    EXPECT_THAT(takeKeys(0), ElementsAre());
}

TEST_F(Cursor, DictationReachesItsTaskWhileTheSidebarSortsItself) {
    putTasks(1, 1);
    files.select(1);
    window.start();
    start();

    ASSERT_TRUE(phone->perform(StartFromController{ClientID::cursor}).success);
    putTasks(2, 2);
    EXPECT_EQ(phone->perform(FinishFromController{whisper.tone("m4a"), "m4a"}).detail, "Transcript ready");
    EXPECT_TRUE(window.waitForValue("composer", "Hello from dictation."));
    putTasks(3, 3);
    EXPECT_TRUE(phone->perform(SendPending{}).success);
    EXPECT_THAT(takeKeys(4), ElementsAre("key Ctrl+2", "key Ctrl+V", "key Ctrl+3", "key Return"));

    ASSERT_TRUE(phone->perform(StartFromController{ClientID::cursor}).success);
    putTasks(4, 7);
    EXPECT_TRUE(phone->perform(FinishFromController{whisper.tone("m4a"), "m4a"}).success);
    EXPECT_TRUE(hasOpenedLinkTo(1));
    EXPECT_THAT(takeKeys(1), ElementsAre("key Ctrl+V"));

    // Sending the composer by hand ends the dictation, and frees it for others.
    files.putTask(1, 8);
    EXPECT_TRUE(perform("composer.submit", 1).success);
    EXPECT_THAT(takeKeys(2), ElementsAre("key Ctrl+1", "key Return"));
    EXPECT_EQ(host.pair({"tablet", "Tablet"})->perform(SendPending{}).failure,
              DictationActionFailure::noPendingTranscript);
}

} // namespace
} // namespace velk::test
