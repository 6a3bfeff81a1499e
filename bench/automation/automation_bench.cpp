#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"
#include "automation/accessibility_semantic_finder.hpp"
#include "automation/command_runner.hpp"
#include "base/files.hpp"
#include "platform/linux/files/inotify_file_watcher.hpp"
#include "support/desktop/memory_accessibility.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <fstream>

namespace velk {
namespace {

/// The search's own cost, without an application to wait for.
void searchFiveHundredElements(benchmark::State& state) {
    const AccessibilitySemanticFinder finder{
        .selector = {.roles = {"AXButton"},
                     .label = {{AccessibilityStringMatch::exact("Send"), {"AXTitle", "AXHelp"}}}},
        .limits = {8, 512}};
    test::ManualLoop loop;
    for (auto _ : state) {
        state.PauseTiming();
        test::MemoryAccessibility accessibility(loop);
        auto& window = accessibility.application(1).addWindow({});
        for (int index = 0; index < 500; ++index)
            window.add("AXButton", "An earlier conversation");
        state.ResumeTiming();
        benchmark::DoNotOptimize(finder.find(window.element()));
    }
}
BENCHMARK(searchFiveHundredElements);

void rewriteAMegabyteOfUnclosedLinks(benchmark::State& state) {
    std::string message;
    while (message.size() < 1 << 20)
        message += "[a](";
    message += '\n';
    test::ManualLoop loop;
    AgentPreviewAssetStore store(loop, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(store.rewriteMessage(ClientID::codex, "", message));
}
BENCHMARK(rewriteAMegabyteOfUnclosedLinks);

void runACommand(benchmark::State& state) {
    ChildProcesses children;
    test::RealLoop loop;
    for (auto _ : state)
        loop.run(CommandRunner::run(children, {"/bin/true", {}, {}, {}, 30, 1}));
}
BENCHMARK(runACommand)->UseRealTime();

/// Files that are watched, each an object of its own, made once for every benchmark.
const std::vector<Path>& filesToWatch(std::size_t count) {
    static const TemporaryFolder folder(std::filesystem::temp_directory_path(), "watched.");
    static std::vector<Path> files;
    while (files.size() < count) {
        files.push_back(folder.path() / fmt::format("{}", files.size()));
        // Not synced: made once, and only to be watched.
        std::ofstream(files.back()).flush();
    }
    return files;
}

void watchManyFiles(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& files = filesToWatch(count);
    test::ManualLoop loop;
    for (auto _ : state) {
        InotifyFileWatcher watcher(loop);
        std::vector<Subscription> watches;
        watches.reserve(count);
        for (std::size_t index = 0; index < count; ++index)
            watches.push_back(watcher.watch(files[index], [] {}));
        state.PauseTiming();
        watches.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(watchManyFiles)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One change of one file, from its write to its report, among as many watches as the argument.
void reportOneChangeAmongManyWatches(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& files = filesToWatch(count);
    test::ManualLoop loop;
    InotifyFileWatcher watcher(loop);
    std::vector<Subscription> watches;
    int changes = 0;
    for (std::size_t index = 0; index < count; ++index)
        watches.push_back(watcher.watch(files[index], [&changes, index] { changes += index == 0 ? 1 : 0; }));
    for (auto _ : state) {
        const int before = changes;
        test::appendToFile(files.front(), "x");
        if (!loop.waitUntil([&] { return changes > before; }))
            state.SkipWithError("No change was reported");
    }
}
BENCHMARK(reportOneChangeAmongManyWatches)
    ->Arg(1)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

} // namespace
} // namespace velk
