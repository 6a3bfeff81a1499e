// What the once-a-second refresh of the Claude client costs while nothing changes, with many session files.

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/service/snapshot_publisher.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/test_context.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <fstream>
#include <thread>

namespace velk::claude {
namespace {

void idleRefresh(benchmark::State& state) {
    test::TestContext<> context;
    const Path root = sessionRoot(context.paths);
    std::filesystem::create_directories(root);
    for (std::int64_t index = 0; index < state.range(0); ++index)
        // Written as Claude writes them, without waiting for the disk each time.
        std::ofstream(root / fmt::format("local_{}.json", index))
            << fmt::format(R"({{"sessionId":"local_{0}","cliSessionId":"cli-{0}","title":"Task {0}",
                               "cwd":"/w","lastActivityAt":{0},"model":"claude-opus-4-5"}})",
                           index);
    // Files that have only just been written are read again until they have aged.
    std::this_thread::sleep_for(100ms);
    test::FakeDesktop desktop{context.loop};
    ClaudeApplication claude(context, desktop);
    SnapshotPublisher publisher(context, claude, [] { return false; });
    context.loop.run(publisher.refresh());
    for (auto _ : state)
        context.loop.run(publisher.refresh());
}
BENCHMARK(idleRefresh)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velk::claude
