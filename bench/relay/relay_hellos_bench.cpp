// One host session re-keyed again and again by its controller, each time with a fresh hello.

#include "base/codec.hpp"
#include "connectivity/relay/session/encrypted_transport.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace velk::test {
namespace {

const Bytes credential(32, 7);

RemoteSessionIdentity identity(ControllerRemoteRole role) {
    return {role, "host", "phone", "c1", ControllerRemoteChannel::control};
}

/// Processor time per hello of the last 1,000, once the session has answered the rest.
void rekeyings(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t timed = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        ScratchFolder folder;
        ManualLoop loop;
        RemoteReassemblyStore store{loop, folder.path()};
        RemoteAnsweredHellos answered;
        RemoteHandshake controller(identity(ControllerRemoteRole::controller), credential);
        std::vector<Bytes> hellos;
        for (std::size_t index = 0; index < count; ++index) {
            Bytes message{static_cast<std::uint8_t>(RemoteMessageType::handshake)};
            append(message, asBytes(encodeJson(
                                controller.begin(RemoteHandshake::Ephemeral::generate(), loop.date()))));
            hellos.push_back(std::move(message));
        }
        std::size_t answers = 0;
        RemoteEncryptedByteTransport host(loop, store, answered, identity(ControllerRemoteRole::host),
                                          credential, [&](const Bytes&) { ++answers; });
        host.start();
        loop.drain();
        for (std::size_t index = 0; index < count - timed; ++index)
            host.receiveRelayMessage(hellos[index]);
        loop.drain();
        const std::clock_t start = std::clock();
        state.ResumeTiming();
        for (std::size_t index = count - timed; index < count; ++index)
            host.receiveRelayMessage(hellos[index]);
        loop.drain();
        state.PauseTiming();
        state.counters["ms_per_hello"] =
            1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / timed;
        state.counters["answered"] = static_cast<double>(answers);
        state.ResumeTiming();
    }
}
BENCHMARK(rekeyings)->Arg(10'000)->Arg(40'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
