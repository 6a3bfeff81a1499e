// What a listing of the installed custom clients costs, as each visit of a page that shows them makes one.

#include "adapter_runtime/bundle_store.hpp"
#include "support/adapters/puppet.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk::test {
namespace {

/// Six bundles, each holding 60 MiB besides its adapter, listed once an iteration.
void sixBundlesOf60MiB(benchmark::State& state) {
    namespace fs = std::filesystem;
    ScratchFolder scratch;
    ManualLoop loop;
    AdapterBundleStore store(loop, scratch / "Adapters");
    for (int index = 0; index < 6; ++index) {
        const Path bundle =
            loop.run(store.install(Puppet{{fmt::format("org.{}", index)}}.write(scratch.path()))).bundleURL;
        appendToFile(bundle / "payload.bin", std::string(std::size_t{60} << 20, 'x'));
        for (const auto& item : fs::recursive_directory_iterator(bundle))
            fs::last_write_time(item.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.run(store.list()));
}
BENCHMARK(sixBundlesOf60MiB)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
