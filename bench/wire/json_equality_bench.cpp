// Comparing two objects whose keys are the same text in other spellings, as an adapter's state may re-send.

#include "base/json.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk {
namespace {

/// `state.range(0)` keys, each with a composed "é" on one side and a decomposed one on the other.
void objectsWhoseKeysAreSpeltOtherwise(benchmark::State& state) {
    Json::Object composed;
    Json::Object decomposed;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        composed.emplace(fmt::format("\u00E9{}", index), index);
        decomposed.emplace(fmt::format("e\u0301{}", index), index);
    }
    const Json left(std::move(composed));
    const Json right(std::move(decomposed));
    for (auto iteration : state) {
        if (!(left == right))
            return state.SkipWithError("The objects should be equal");
    }
}
BENCHMARK(objectsWhoseKeysAreSpeltOtherwise)
    ->Arg(8000)
    ->Arg(16000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
