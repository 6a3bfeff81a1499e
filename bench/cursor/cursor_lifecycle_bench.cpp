// What polling a renderer log costs when it holds many wakelocks that were never given back: the first poll
// of such a log, and the polls that follow one that was first seen small and then grew.

#include "VELK_Zarn_Host/clients/cursor/lifecycle_log_observer.hpp"
#include "peak_memory.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <fstream>
#include <thread>

namespace velk {
namespace {

std::string heldWakelocks(int first, int count) {
    std::string log;
    for (int index = first; index < first + count; ++index)
        log += fmt::format("2026-01-02 10:00:00.000 [info] [ComposerWakelockManager] Acquired wakelock "
                           "id=w{0} reason=\"agent-loop\" composerId=00000000-0000-4000-8000-{0:012}\n",
                           index);
    return log;
}

struct Logs {
    Path logsRoot() const { return home.path() / "logs"; }
    Path log() const { return logsRoot() / "20260102T090000/window1/renderer.log"; }
    void append(const std::string& text) const { std::ofstream(log(), std::ios::app) << text; }

    TemporaryFolder home{std::filesystem::temp_directory_path(), "bench."};
};

void firstPoll(benchmark::State& state) {
    const Logs logs;
    writeFileAtomically(logs.log(), heldWakelocks(0, static_cast<int>(state.range(0))));
    for (auto _ : state) {
        CursorLifecycleLogObserver observer;
        benchmark::DoNotOptimize(observer.poll(logs.logsRoot()));
    }
}
BENCHMARK(firstPoll)->Arg(10'000)->Arg(40'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

/// The log was small when first seen, then took all its wakelocks before the next poll. The time is that of a
/// poll that finds nothing new; "held" is the memory that the observer keeps for the log.
void pollFindingNothingNew(benchmark::State& state) {
    const Logs logs;
    writeFileAtomically(logs.log(), heldWakelocks(0, 1));
    CursorLifecycleLogObserver observer;
    const double before = residentBytes("VmRSS:");
    observer.poll(logs.logsRoot());
    logs.append(heldWakelocks(1, static_cast<int>(state.range(0)) - 1));
    observer.poll(logs.logsRoot());
    state.counters["held MB"] = (residentBytes("VmRSS:") - before) / 1e6;
    for (auto _ : state)
        benchmark::DoNotOptimize(observer.poll(logs.logsRoot()));
}
BENCHMARK(pollFindingNothingNew)
    ->Arg(CursorLifecycleTracker::maximumHeldWakelocks)
    ->Arg(40'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);

/// Many launches newer than the one with a log, each left empty with a window folder, as a crashed start
/// leaves it; nothing changes between polls.
void pollPastEmptyLaunches(benchmark::State& state) {
    const Logs logs;
    writeFileAtomically(logs.log(), heldWakelocks(0, 1));
    for (std::int64_t launch = 0; launch < state.range(0); ++launch)
        std::filesystem::create_directories(logs.logsRoot() / fmt::format("20270101T{:06}/window1", launch));
    // Stamps vouch only for what is older than a second.
    std::this_thread::sleep_for(1500ms);
    CursorLifecycleLogObserver observer;
    observer.poll(logs.logsRoot());
    for (auto _ : state)
        benchmark::DoNotOptimize(observer.poll(logs.logsRoot()));
}
BENCHMARK(pollPastEmptyLaunches)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
