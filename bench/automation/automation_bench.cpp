#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"
#include "automation/accessibility_semantic_finder.hpp"
#include "automation/command_runner.hpp"
#include "support/desktop/memory_accessibility.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>

namespace velk {
namespace {

/// The search's own cost, without an application to wait for.
void searchFiveHundredElements(benchmark::State& state) {
    const AccessibilitySemanticFinder finder{
        .selector = {.roles = {"AXButton"},
                     .label = {{AccessibilityStringMatch::exact("Send"), {"AXTitle", "AXHelp"}}}},
        .limits = {8, 512}};
    for (auto _ : state) {
        state.PauseTiming();
        test::MemoryAccessibility accessibility;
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

} // namespace
} // namespace velk
