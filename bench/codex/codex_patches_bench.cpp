// How long one message of conversation patches holds the main loop, each added at the front of the turns.

#include "VELK_Zarn_Host/clients/codex/desktop/ipc_protocol.hpp"

#include <benchmark/benchmark.h>

#include <limits>

namespace velk {
namespace {

/// With the share of work that one message has, or, for the cost without it, with no limit.
void patchesAtTheFront(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool isBounded = state.range(1) != 0;
    const Json front = Json::parse(R"({"op":"add","path":["turns",0],"value":{"id":"t"}})");
    std::size_t applied = 0;
    for (auto _ : state) {
        Json conversation = Json::parse(R"({"turns":[]})");
        std::size_t work =
            isBounded ? chatgpt_ipc::patchWorkPerMessage : std::numeric_limits<std::size_t>::max();
        applied = 0;
        try {
            for (; applied < count; ++applied)
                chatgpt_ipc::applyPatch(conversation, front, work);
        } catch (const ChatGPTConversationPatchError&) {
            // The mirror is dropped and the conversation followed again.
        }
    }
    state.counters["applied"] = static_cast<double>(applied);
}
BENCHMARK(patchesAtTheFront)
    ->ArgsProduct({{10'000, 40'000, 80'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
} // namespace velk
