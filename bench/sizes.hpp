#pragma once

#include <benchmark/benchmark.h>

namespace velk {

/// The two sizes that the figures are given at, each measured once: before a mend, one run took seconds.
inline void atTenAndFortyThousand(benchmark::internal::Benchmark* run) {
    run->Arg(10000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace velk
