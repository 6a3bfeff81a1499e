// How long input would have to wait while the real runtime's 2,000 tasks are refreshed.

#include "VELK_Zarn_Host/clients/codex/codex_integration_service.hpp"
#include "support/codex/codex_home.hpp"
#include "support/codex/scripted_transcription.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/test_context.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk::test {
namespace {

constexpr int taskCount = 2000;

void refreshOfManyTasks(benchmark::State& state) {
    TestContext<RealLoop> context;
    RealLoop& loop = context.loop;
    const CodexHome home(context.paths.home);
    for (int number = 0; number < taskCount; ++number)
        home.addTask(CodexHome::threadID(number), fmt::format("Task {} {}", number, std::string(500, 'x')));
    FakeDesktop desktop(loop);
    home.installRuntime(desktop.workspace.install("com.openai.codex").location =
                            context.root / "ChatGPT.app");

    ScriptedTranscription transcription;
    CodexIntegrationService service(context, desktop, transcription);
    std::size_t refreshes = 0;
    service.setSidebarOrderRequired([&] {
        ++refreshes;
        return false;
    });
    service.start();
    if (!loop.runUntil([&] { return !service.snapshot().agentSlots.empty(); }, 120s))
        return state.SkipWithError("The runtime listed nothing");

    Duration longestGap{};
    Instant last = loop.now();
    const Timer probe = loop.every(1ms, [&] {
        const Instant now = loop.now();
        longestGap = std::max(longestGap, now - std::exchange(last, now));
    });
    for (auto _ : state) {
        std::ignore = loop.runUntil([&, before = refreshes] {
            service.refreshTaskCatalog();
            return refreshes > before;
        });
    }
    state.counters["longest_gap_ms"] = toSeconds(longestGap) * 1000;
}
BENCHMARK(refreshOfManyTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
} // namespace velk::test
