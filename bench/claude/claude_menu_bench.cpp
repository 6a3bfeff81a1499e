// What reading an open menu of Claude's costs when its options have very long titles.

#include "VELK_Zarn_Host/clients/claude/window/menu_options.hpp"
#include "support/desktop/memory_accessibility.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk::claude {
namespace {

void longOptionTitles(benchmark::State& state) {
    test::ManualLoop loop;
    test::MemoryAccessibility accessibility(loop);
    test::MemoryElement& menu = accessibility.application(1).add("AXMenu");
    for (std::int64_t index = 0; index < state.range(0); ++index)
        menu.add("AXMenuItem", fmt::format("{} {}", index, std::string(100'000, 'x'))).on("AXPress");
    for (auto _ : state)
        benchmark::DoNotOptimize(menuOptionsFromRoots({menu.element()}));
}
BENCHMARK(longOptionTitles)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::claude
