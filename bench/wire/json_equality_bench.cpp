// Comparing two objects whose keys are the same text in other spellings, as an adapter's state may re-send.

#include "base/composed_text.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "sizes.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <array>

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

/// `state.range(0)` keys on each side that are one text: "k" and nine combining marks of distinct classes,
/// each key in an order of its own, so that every key of one object is spelt otherwise in the other.
void objectsWhoseKeysAreOneTextSpeltManyWays(benchmark::State& state) {
    const std::array<std::string_view, 9> marks{"\u0334", "\u05B0", "\u05B1", "\u05B2", "\u05B3",
                                                "\u05B4", "\u05B5", "\u05B6", "\u05B7"};
    std::array<std::size_t, marks.size()> order{0, 1, 2, 3, 4, 5, 6, 7, 8};
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> keys;
    do {
        std::string key = "k";
        for (const std::size_t mark : order)
            key += marks[mark];
        keys.push_back(std::move(key));
    } while (keys.size() < 2 * count && std::ranges::next_permutation(order).found);
    Json::Object one;
    Json::Object other;
    for (std::size_t index = 0; index < count; ++index) {
        one.emplace(keys[index], static_cast<std::int64_t>(index));
        other.emplace(keys[2 * count - 1 - index], static_cast<std::int64_t>(index));
    }
    const Json left(std::move(one));
    const Json right(std::move(other));
    for (auto iteration : state)
        benchmark::DoNotOptimize(left == right);
}
BENCHMARK(objectsWhoseKeysAreOneTextSpeltManyWays)->Apply(atTenAndFortyThousand);

/// `base` and then `length - 1` combining marks of alternating classes, which canonical ordering must sort.
std::string withALongRunOfMarks(std::string base, std::int64_t length) {
    for (std::int64_t index = 1; index < length; ++index)
        base += index % 2 == 0 ? "\u0301" : "\u0323";
    return base;
}

/// Two texts of "k" and `state.range(0)` combining marks of alternating classes, which differ in the last
/// mark only, as two states of a custom client that changed one value.
void textsWithALongRunOfMarks(benchmark::State& state) {
    const std::string text = withALongRunOfMarks("k", state.range(0));
    const Json left(text + "\u0301");
    const Json right(text + "\u0302");
    for (auto iteration : state) {
        if (left == right)
            return state.SkipWithError("The texts should differ");
    }
}
BENCHMARK(textsWithALongRunOfMarks)->Apply(atTenAndFortyThousand);

/// A search or a name compared without regard to case.
void textFoldedWithALongRunOfMarks(benchmark::State& state) {
    const std::string name = withALongRunOfMarks("K", state.range(0));
    for (auto iteration : state)
        benchmark::DoNotOptimize(text::folded(name));
}
BENCHMARK(textFoldedWithALongRunOfMarks)->Apply(atTenAndFortyThousand);

/// A window's text matched against what a query looks for.
void textComposedWithALongRunOfMarks(benchmark::State& state) {
    const std::string name = withALongRunOfMarks("k", state.range(0));
    for (auto iteration : state)
        benchmark::DoNotOptimize(text::composed(name));
}
BENCHMARK(textComposedWithALongRunOfMarks)->Apply(atTenAndFortyThousand);

} // namespace
} // namespace velk
