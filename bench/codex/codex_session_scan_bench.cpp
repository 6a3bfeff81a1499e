// What following the session logs costs while one task's log is missing and a task runs, so that the catalog
// is refreshed every second: ten minutes of refreshes over a folder of a few thousand old logs.

#include "VELK_Zarn_Host/clients/codex/desktop/session_observer.hpp"
#include "platform/linux/files/inotify_file_watcher.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <fstream>

namespace velk::test {
namespace {

constexpr int oldLogCount = 3000;
constexpr Duration activeRefreshInterval = 1s;
constexpr Duration followedTime = 10min;

/// The manual loop, counting and timing the background work, which is where the folder is read.
class CountingLoop final : public ManualLoopWithBackground {
public:
    using ManualLoopWithBackground::ManualLoopWithBackground;

    std::size_t jobs = 0;
    Duration busy{};

    void runInBackground(Callback work) override {
        loop_.post([this, work = std::move(work)] {
            ++jobs;
            const auto began = std::chrono::steady_clock::now();
            work();
            busy += std::chrono::steady_clock::now() - began;
        });
    }
};

void writeOldLogs(const Path& sessions) {
    for (int number = 0; number < oldLogCount; ++number) {
        const int day = number / 20;
        writeFileAtomically(sessions /
                                fmt::format("2025/{:02}/{:02}/rollout-2025-01-01T00-00-00-old-{}.jsonl",
                                            1 + day / 28, 1 + day % 28, number),
                            R"({"type":"session_meta","payload":{}})"
                            "\n");
    }
}

void refreshesWhileALogIsMissing(benchmark::State& state) {
    ScratchFolder folder;
    const Path sessions = folder.path() / "sessions";
    writeOldLogs(sessions);

    for (auto _ : state) {
        ManualLoop manual;
        CountingLoop loop(manual);
        InotifyFileWatcher watcher(loop);
        CodexSessionLifecycleObserver observer(loop, watcher, sessions);
        for (Duration followed{}; followed < followedTime; followed += activeRefreshInterval) {
            observer.observe({"missing"});
            manual.advance(activeRefreshInterval);
        }
        state.counters["folder_reads"] = static_cast<double>(loop.jobs);
        state.counters["reading_ms"] = toSeconds(loop.busy) * 1000;
    }
}
BENCHMARK(refreshesWhileALogIsMissing)->Unit(benchmark::kMillisecond)->Iterations(1);

/// A preview of a task whose log is followed, among that many unrelated logs.
void previewOfAFollowedTask(benchmark::State& state) {
    ScratchFolder folder;
    const Path sessions = folder.path() / "sessions";
    // Written plainly: a synchronised write of each would take minutes.
    for (std::int64_t number = 0; number < state.range(0); ++number) {
        const Path day =
            sessions / fmt::format("2025/{:02}/{:02}", 1 + number / 2800 % 12, 1 + number / 100 % 28);
        std::filesystem::create_directories(day);
        std::ofstream(day / fmt::format("rollout-2025-01-01T00-00-00-old-{}.jsonl", number)) << "\n";
    }
    writeFileAtomically(
        sessions / "2026/01/01/rollout-2026-01-01T00-00-00-task.jsonl",
        R"({"type":"event_msg","payload":{"type":"task_complete","last_agent_message":"Done"}})"
        "\n");
    ManualLoop manual;
    CountingLoop loop(manual);
    InotifyFileWatcher watcher(loop);
    CodexSessionLifecycleObserver observer(loop, watcher, sessions);
    observer.observe({"task"});
    manual.advance(1s);
    for (auto _ : state) {
        const auto turn = manual.run(observer.latestAssistantTurn("task"));
        if (!turn)
            return state.SkipWithError("The preview found no turn");
    }
}
BENCHMARK(previewOfAFollowedTask)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
