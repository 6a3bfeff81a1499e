// What a stored task cache costs at launch, however long another version or program made it.

#include "VELK_Zarn_Host/clients/codex/service/catalog_cache.hpp"
#include "support/test_context.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk::test {
namespace {

void restoreOfAStoredCache(benchmark::State& state) {
    TestContext<> context;
    std::vector<CodexThreadDescriptor> stored;
    for (std::int64_t number = 0; number < state.range(0); ++number)
        stored.push_back({.id = fmt::format("thread-{}", number), .title = fmt::format("Task {}", number)});
    storeTaskCatalogCache(context.defaults, stored);
    std::size_t restored = 0;
    for (auto _ : state)
        restored = restoreTaskCatalogCache(context.defaults).size();
    state.counters["restored"] = static_cast<double>(restored);
}
BENCHMARK(restoreOfAStoredCache)->Arg(6)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
