// How long a host starting on a display holds the server grabbed while it reads the records that another
// client has filled with lenders that do not exist.

#include "platform/linux/x11/x11_lender.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>

namespace velk::test {
namespace {

void deadRecords(benchmark::State& state) {
    RealLoop loop;
    X11Connection other(loop);
    X11Connection host(loop);
    X11Lender lender(host);
    std::vector<X11Lender::Record> records;
    for (std::uint32_t number = 0; number < static_cast<std::uint32_t>(state.range(0)); ++number)
        records.push_back({0x100000 + number, {}});
    const auto property = X11Lender::serialise(records);
    for (auto _ : state) {
        state.PauseTiming();
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, other.root(),
                            other.atom(X11Lender::heldButtonsProperty), XCB_ATOM_INTEGER, 32,
                            static_cast<std::uint32_t>(property.size()), property.data());
        other.sync();
        state.ResumeTiming();
        benchmark::DoNotOptimize(lender.takeRecordsOfTheDead(X11Lender::heldButtonsProperty));
    }
}
BENCHMARK(deadRecords)->Arg(1000)->Arg(32768)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
