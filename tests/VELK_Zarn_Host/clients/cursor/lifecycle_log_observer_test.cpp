#include "VELK_Zarn_Host/clients/cursor/lifecycle_log_observer.hpp"
#include "base/identifier.hpp"
#include "base/text.hpp"
#include "platform/paths.hpp"
#include "support/cursor/cursor_files.hpp"
#include "support/locations.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace velk {
namespace {

using test::CursorFiles;

/// 2026-01-02 10:00:00 in the time zone that the fixture sets, two hours east of UTC.
constexpr Date tenOClock{1'767'340'800};
constexpr std::size_t chunk = 1 << 20;

std::string wakelockLine(std::string_view event, std::string_view task, std::string_view wakelock,
                         std::string_view time) {
    return fmt::format("{}[info] [ComposerWakelockManager] {} wakelock id={} reason=\"{}\" composerId={}\n",
                       time.empty() ? "" : fmt::format("2026-01-02 {} ", time), event, wakelock,
                       event == "Acquired" ? "agent-loop" : "generation-ended", task);
}
/// `time` is the time of day, or empty for a line without one.
std::string acquire(int task, std::string_view wakelock, std::string_view time = "10:00:00") {
    return wakelockLine("Acquired", CursorFiles::id(task), wakelock, time);
}
std::string release(int task, std::string_view wakelock, std::string_view time) {
    return wakelockLine("Released", CursorFiles::id(task), wakelock, time);
}

/// Tasks by their number, and times in seconds after ten o'clock.
std::string summary(const CursorActivity& activity) {
    const auto name = [](const std::string& id) {
        return id.starts_with("00000000-0000-4000-8000-") ? std::to_string(std::stoi(id.substr(24))) : id;
    };
    std::vector<std::string> parts;
    std::vector<std::string> running;
    for (const std::string& id : activity.activeComposerIDs)
        running.push_back(name(id));
    if (!running.empty())
        parts.push_back("running " + text::join(running, " "));
    for (const auto& [id, timing] : activity.latestTimingByComposerID) {
        parts.push_back(fmt::format("{} from {:g}", name(id), timing.startedAt.secondsSince(tenOClock)));
        if (timing.completedAt)
            parts.back() += fmt::format(" to {:g}", timing.completedAt->secondsSince(tenOClock));
    }
    return text::join(parts, "; ");
}

struct LifecycleLogs : testing::Test {
    test::ScratchFolder home;
    Path logsRoot = home / ".config/Cursor/logs";
    CursorLifecycleLogObserver observer;
    std::optional<std::string> savedZone = environmentVariable("TZ");

    LifecycleLogs() { setZone("XYZ-2"); }
    ~LifecycleLogs() override { setZone(savedZone); }

    static void setZone(const std::optional<std::string>& zone) {
        zone ? ::setenv("TZ", zone->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

    void append(std::string_view text, const Path& log = "20260102T090000/window1/renderer.log") {
        test::appendToFile(logsRoot / log, text);
    }
    std::string poll() { return summary(observer.poll(logsRoot)); }
};

TEST_F(LifecycleLogs, TellsWhichLinesStartARun) {
    const std::string id = CursorFiles::id(1);
    const std::string line = acquire(1, "w1", "10:00:00.250");
    const auto replaced = [&](std::string_view part, std::string_view by) {
        return text::replacing(line, part, by);
    };
    const std::pair<std::string, const char*> cases[] = {
        {line, "running 1; 1 from 0.25"},
        {replaced("10:00:00.250", "10:00:00"), "running 1; 1 from 0"},
        {replaced("10:00:00.250", "10:00:00.25"), "running 1; 1 from 0"},
        {replaced("2026-01-02 ", "2026-01-02T"), "running 1"},
        {"[" + line, "running 1"},
        {replaced("[info]", "\xff\xfe"), "running 1; 1 from 0.25"},
        {replaced(id, "abcdef00-0000-4000-8000-00000000000a"),
         "running abcdef00-0000-4000-8000-00000000000a; abcdef00-0000-4000-8000-00000000000a from 0.25"},
        {text::replacing(replaced("id=w1 ", ""), "\n", " id=w1\n"), "running 1; 1 from 0.25"},
        // Only the release of a finished generation ends a run.
        {line + text::replacing(replaced("10:00:00.250", "10:01:00"), "Acquired", "Released"),
         "running 1; 1 from 0.25"},

        {replaced("[ComposerWakelockManager]", "[ComposerWakelock]"), ""},
        {replaced("agent-loop", "user-request"), ""},
        {replaced("agent-loop", "generation-ended"), ""},
        {replaced(id, "\"" + id + "\""), ""},
        {replaced(id, id + ","), ""},
        {replaced(id, text::replacing(id, "-", "")), ""},
        {replaced(id, id.substr(0, 35)), ""},
        {text::replacing(replaced("id=w1 ", "id= "), "\n", " id=w1\n"), ""},
        // The composer's marker is not the wakelock's.
        {replaced("id=w1 ", ""), ""},
    };
    for (const auto& [text, expected] : cases) {
        CursorLifecycleLogObserver fresh;
        std::filesystem::remove_all(logsRoot);
        append(text);
        EXPECT_EQ(summary(fresh.poll(logsRoot)), expected) << text;
    }
}

TEST_F(LifecycleLogs, AnEventKeepsTheIdentifiersAsWrittenAndTheTimeIfAny) {
    using enum CursorLifecycleEvent::Kind;
    const std::string task = "ABCDEF00-0000-4000-8000-00000000000A";
    const std::pair<std::string, CursorLifecycleEvent> cases[] = {
        {wakelockLine("Acquired", task, "w-1", "10:00:00.250"), {acquired, "w-1", task, tenOClock + 0.25s}},
        {text::replacing(wakelockLine("Released", task, "w1", "10:01:00"), "\n", "\r\n"),
         {released, "w1", task, tenOClock + 60s}},
        {wakelockLine("Released", task, "w1", ""), {released, "w1", task, std::nullopt}},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(CursorLifecycleEvent::parse(line), expected) << line;
    EXPECT_EQ(CursorLifecycleEvent::parse(wakelockLine("Acquired", task + ",", "w1", "")), std::nullopt);

    const std::string longest(maximumIdentifierBytes, 'w');
    EXPECT_EQ(CursorLifecycleEvent::parse(wakelockLine("Acquired", task, longest, "10:00:00")),
              (CursorLifecycleEvent{acquired, longest, task, tenOClock}));
    for (const std::size_t bytes : {maximumIdentifierBytes + 1, std::size_t{1} << 20})
        EXPECT_EQ(CursorLifecycleEvent::parse(wakelockLine("Acquired", task, std::string(bytes, 'w'), "")),
                  std::nullopt);
}

TEST_F(LifecycleLogs, FollowsEachTaskFromItsFirstWakelockToItsLast) {
    const std::string bothWakelocks = acquire(1, "w1") + acquire(1, "w2", "10:01:00");
    const std::pair<std::string, const char*> cases[] = {
        {bothWakelocks + release(1, "w1", "10:02:00"), "running 1; 1 from 0"},
        {bothWakelocks + release(1, "w1", "10:02:00") + release(1, "w2", "10:03:00"), "1 from 0 to 180"},
        {acquire(1, "w1") + acquire(1, "w1", "10:01:00"), "running 1; 1 from 0"},
        {acquire(1, "w1") + release(1, "w1", "10:01:00") + acquire(1, "w1", "10:02:00"),
         "running 1; 1 from 120"},
        {release(1, "w1", "10:02:00"), ""},
        {acquire(1, "w1") + release(1, "w2", "10:02:00"), "running 1; 1 from 0"},
        {acquire(1, "w1") + release(2, "w1", "10:02:00"), "1 from 0 to 120"},
        {acquire(1, "w1", ""), "running 1"},
        {acquire(1, "w1", "") + release(1, "w1", "10:02:00"), ""},
        {acquire(1, "w1") + release(1, "w1", "10:01:00") + acquire(1, "w1", "") +
             release(1, "w1", "10:03:00"),
         "1 from 0 to 180"},
        {acquire(1, "w1") + release(1, "w1", ""), "1 from 0"},
        {acquire(1, "w1") + acquire(2, "w1", "10:01:00"), "running 2; 1 from 0; 2 from 60"},
        {acquire(1, "w1") + acquire(2, "w1", "10:01:00") + release(2, "w1", "10:02:00"),
         "1 from 0; 2 from 60 to 120"},
        // An identifier ends at any white space, a no-break space and a carriage return included.
        {text::replacing(acquire(1, "w1"), "w1 ", "w1\u00a0") + release(1, "w1", "10:01:00"),
         "1 from 0 to 60"},
        {text::replacing(acquire(1, "w1") + release(1, "w1", "10:01:00"), "\n", "\r\n"), "1 from 0 to 60"},
    };
    for (const auto& [text, expected] : cases) {
        CursorLifecycleLogObserver fresh;
        std::filesystem::remove_all(logsRoot);
        append(text);
        EXPECT_EQ(summary(fresh.poll(logsRoot)), expected) << text;
    }
}

TEST_F(LifecycleLogs, ListsATaskOnceForEachWakelockItHolds) {
    CursorLifecycleTracker tracker;
    for (const std::string& line : {acquire(1, "w1"), acquire(1, "w2"), acquire(2, "w3"), acquire(1, "w3"),
                                    acquire(2, "w4"), release(1, "w1", "10:01:00")})
        tracker.apply(line);
    std::vector<std::string> running = tracker.activeComposerIDs();
    std::ranges::sort(running);
    EXPECT_EQ(running, (std::vector{CursorFiles::id(1), CursorFiles::id(1), CursorFiles::id(2)}));

    append(acquire(1, "w1") + release(1, "w1", "10:01:00"));
    poll();
    EXPECT_EQ(observer.latestTimingByComposerID(),
              (std::map<std::string, CursorRunTiming>{{CursorFiles::id(1), {tenOClock, tenOClock + 60s}}}));
    observer.reset();
    EXPECT_TRUE(observer.latestTimingByComposerID().empty());
}

TEST_F(LifecycleLogs, PrefersARunInProgressAndOtherwiseTheLaterOneOfTwoLogs) {
    const std::tuple<std::string, std::string, const char*> cases[] = {
        {acquire(1, "w1") + release(1, "w1", "10:05:00"), acquire(1, "w1", "10:01:00"),
         "running 1; 1 from 60"},
        {acquire(1, "w1", "10:01:00"), acquire(1, "w1") + release(1, "w1", "10:05:00"),
         "running 1; 1 from 60"},
        {acquire(1, "w1", "10:02:00") + release(1, "w1", "10:03:00"),
         acquire(1, "w1") + release(1, "w1", "10:04:00"), "1 from 0 to 240"},
        {acquire(1, "w1") + release(1, "w1", "10:04:00"),
         acquire(1, "w1", "10:02:00") + release(1, "w1", "10:03:00"), "1 from 0 to 240"},
        {acquire(1, "w1", "10:02:00"), acquire(1, "w1"), "running 1; 1 from 120"},
        {acquire(1, "w1"), acquire(1, "w1", "10:02:00"), "running 1; 1 from 120"},
    };
    for (const auto& [first, second, expected] : cases) {
        CursorLifecycleLogObserver fresh;
        std::filesystem::remove_all(logsRoot);
        append(first, "20260102T090000/window1/renderer.log");
        append(second, "20260102T090000/window2/renderer.log");
        EXPECT_EQ(summary(fresh.poll(logsRoot)), expected) << first << second;
    }
}

TEST_F(LifecycleLogs, TracksTheLogsOfTheLatestLaunchThatHasAny) {
    EXPECT_EQ(poll(), "");
    append(acquire(1, "w1"), "20250101T080000/window1/renderer.log");
    append(acquire(2, "w1"), "20250101T080000/window2/deeper/renderer.log");
    append(acquire(3, "w1"), "20250102T090000/main.log");
    append(acquire(3, "w1"), "20250102T090000/.window1/renderer.log");
    EXPECT_EQ(poll(), "running 1 2; 1 from 0; 2 from 0");

    append(acquire(4, "w1", "10:01:00"), "20250102T090000/window1/renderer.log");
    EXPECT_EQ(poll(), "running 4; 4 from 60");
    std::filesystem::remove_all(logsRoot / "20250102T090000");
    EXPECT_EQ(poll(), "running 1 2; 1 from 0; 2 from 0");
    std::filesystem::remove_all(logsRoot);
    EXPECT_EQ(poll(), "");
}

TEST_F(LifecycleLogs, ANewerLaunchSeenEmptyIsLookedAtAgainOnceAnyOfItsFoldersChanges) {
    append(acquire(1, "w1"), "20250101T080000/window1/renderer.log");
    const Path launch = logsRoot / "20250102T090000";
    std::filesystem::create_directories(launch / "window1/deeper");
    // Stamps vouch only for what is older than a second.
    const auto age = [&] {
        for (const Path& folder : {logsRoot, launch, launch / "window1", launch / "window1/deeper"})
            std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - 1h);
    };
    age();
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    EXPECT_EQ(poll(), "running 1; 1 from 0");

    // Neither the logs folder nor the launch's own folder changes.
    append(acquire(2, "w1"), "20250102T090000/window1/deeper/renderer.log");
    EXPECT_EQ(poll(), "running 2; 2 from 0");
    std::filesystem::remove(launch / "window1/deeper/renderer.log");
    age();
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    std::filesystem::create_directories(launch / "window2");
    append(acquire(3, "w1"), "20250102T090000/window2/renderer.log");
    EXPECT_EQ(poll(), "running 3; 3 from 0");
}

TEST_F(LifecycleLogs, ReadsALogThatGrewFastOverSeveralPolls) {
    append(acquire(1, "w1"));
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    const std::string filler = std::string(99, 'x') + "\n";
    std::string grown;
    while (grown.size() < CursorLifecycleLogObserver::maximumReadPerPoll + (2 << 20))
        grown += filler;
    append(grown + acquire(2, "w2"));
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    EXPECT_EQ(poll(), "running 1 2; 1 from 0; 2 from 0");
}

TEST_F(LifecycleLogs, AppliesEachCompleteLineOnce) {
    const std::string last = release(1, "w1", "10:03:00");
    append(acquire(1, "w1") + last.substr(0, last.size() - 1));
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    append("\n" + acquire(2, "w2", "10:01:00").substr(0, 30));
    EXPECT_EQ(poll(), "1 from 0 to 180");
    EXPECT_EQ(poll(), "1 from 0 to 180");

    observer.reset();
    EXPECT_EQ(poll(), "1 from 0 to 180");

    // Replaced by a shorter file: what the old one told is forgotten.
    const Path log = logsRoot / "20260102T090000/window1/renderer.log";
    std::filesystem::remove(log);
    append(acquire(2, "w2", "10:01:00"));
    EXPECT_EQ(poll(), "running 2; 2 from 60");
}

TEST_F(LifecycleLogs, ReadsLinesAcrossChunksAndSkipsOverlongOnes) {
    append("");
    EXPECT_EQ(poll(), "");
    // The acquisition straddles the end of the first chunk.
    const std::string filler = std::string(99, 'x') + "\n";
    std::string text;
    while (text.size() + filler.size() < chunk - 20)
        text += filler;
    append(text + acquire(1, "w1"));
    EXPECT_EQ(poll(), "running 1; 1 from 0");

    // A line longer than a chunk, written over several polls, is passed over whatever it holds.
    append(std::string(chunk + chunk / 2, 'y'));
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    append(std::string(chunk, 'y'));
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    append(release(1, "w1", "10:01:00"));
    EXPECT_EQ(poll(), "running 1; 1 from 0");
    append(release(1, "w1", "10:03:00"));
    EXPECT_EQ(poll(), "1 from 0 to 180");

    // One that ends exactly at the end of a chunk.
    append(std::string(chunk - 1, 'z') + "\n" + acquire(2, "w2", "10:04:00"));
    EXPECT_EQ(poll(), "running 2; 1 from 0 to 180; 2 from 240");
}

TEST_F(LifecycleLogs, ALogFirstSeenLargeIsFollowedFromTheFirstWholeLineOfItsLastChunk) {
    const std::string early = acquire(5, "w5");
    const std::string line = acquire(1, "w1");
    const struct {
        std::string log;
        std::string told;
    } cases[] = {
        {early + std::string(chunk - early.size() - line.size() - 1, 'x') + "\n" + line,
         "running 1 5; 1 from 0; 5 from 0"},
        {early + std::string(3 * chunk, 'x') + "\n" + line, "running 1; 1 from 0"},
        // The last chunk begins with a whole line, which counts.
        {early + std::string(chunk, 'x') + "\n" + line + std::string(chunk - line.size() - 1, 'y') + "\n",
         "running 1; 1 from 0"},
        // And it ends in one that is cut.
        {early + std::string(chunk, 'x') + "\n" + line + std::string(chunk - line.size(), 'y') + "\n", ""},
    };
    for (const auto& [log, told] : cases) {
        std::filesystem::remove_all(logsRoot);
        observer.reset();
        append(log);
        EXPECT_EQ(poll(), told) << log.size();
        append(acquire(2, "w2"));
        EXPECT_EQ(poll(), told.empty() ? "running 2; 2 from 0"
                                       : text::replacing(text::replacing(told, "running 1", "running 1 2"),
                                                         "1 from 0", "1 from 0; 2 from 0"))
            << log.size();
    }
}

TEST_F(LifecycleLogs, ALogThatHoldsMoreThanAnyOfCursorsIsGivenUp) {
    const auto grow = [&](int count, bool isReleased) {
        std::size_t tracked = 0;
        for (int task = 0; task < count;) {
            std::string piece;
            for (; task < count && piece.size() < chunk / 2; ++task)
                piece += acquire(task, fmt::format("w{}", task)) +
                         (isReleased ? release(task, fmt::format("w{}", task), "10:01:00") : "");
            append(piece);
            const CursorActivity activity = observer.poll(logsRoot);
            tracked =
                isReleased ? activity.latestTimingByComposerID.size() : activity.activeComposerIDs.size();
        }
        return tracked;
    };
    const std::pair<std::size_t, bool> bounds[] = {{CursorLifecycleTracker::maximumHeldWakelocks, false},
                                                   {CursorLifecycleTracker::maximumTasks, true}};
    for (const auto& [bound, isReleased] : bounds) {
        for (const std::size_t count : {bound, bound + 1}) {
            std::filesystem::remove_all(logsRoot);
            observer.reset();
            EXPECT_EQ(grow(static_cast<int>(count), isReleased), count <= bound ? count : 0) << count;
        }
        append(acquire(999'999, "later"));
        EXPECT_EQ(poll(), "") << "it is followed no further";
    }
}

} // namespace
} // namespace velk
