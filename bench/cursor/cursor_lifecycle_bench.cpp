// What the first poll of a renderer log costs when it holds many wakelocks that were never given back.

#include "VELK_Zarn_Host/clients/cursor/lifecycle_log_observer.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk {
namespace {

struct HeldWakelocks {
    explicit HeldWakelocks(int count) {
        std::string log;
        for (int index = 0; index < count; ++index)
            log += fmt::format("2026-01-02 10:00:00.000 [info] [ComposerWakelockManager] Acquired wakelock "
                               "id=w{0} reason=\"agent-loop\" composerId=00000000-0000-4000-8000-{0:012}\n",
                               index);
        writeFileAtomically(logsRoot() / "20260102T090000/window1/renderer.log", log);
    }
    Path logsRoot() const { return home.path() / "logs"; }

    TemporaryFolder home{std::filesystem::temp_directory_path(), "bench."};
};

void firstPoll(benchmark::State& state) {
    const HeldWakelocks held(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CursorLifecycleLogObserver observer;
        benchmark::DoNotOptimize(observer.poll(held.logsRoot()));
    }
}
BENCHMARK(firstPoll)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
