// What clearing an inbox of events that can never be delivered costs: they are removed unread, a list of
// them at a time, while the main thread offers the folder's files.

#include "adapter_runtime/techniques/hook_technique.hpp"
#include "platform/linux/files/inotify_file_watcher.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk::test {
namespace {

/// Files of 11 bytes in an inbox that takes 10, each iteration until the newest is gone.
void undeliverableEvents(benchmark::State& state) {
    ScratchFolder scratch;
    ManualLoop loop;
    InotifyFileWatcher watcher(loop);
    HookTechnique technique(loop, watcher, scratch / "hooks");
    const Json created =
        loop.run(technique.run({.operation = "create", .maximumBytes = 10}, std::size_t{1} << 20));
    const Path folder = Path(*created["commandPath"].string()).parent_path();
    loop.drain();
    for (auto _ : state) {
        state.PauseTiming();
        Path newest;
        for (std::int64_t index = 0; index < state.range(0); ++index) {
            newest = folder / fmt::format("event.{:06}.json", index);
            appendToFile(folder / ".partial", "xxxxxxxxxxx");
            std::filesystem::rename(folder / ".partial", newest);
        }
        state.ResumeTiming();
        if (!loop.waitUntil([&] { return !std::filesystem::exists(newest); }, std::chrono::minutes(5)))
            state.SkipWithError("The events were not removed");
    }
}
BENCHMARK(undeliverableEvents)->Arg(10'000)->Arg(40'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
