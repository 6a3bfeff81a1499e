// What sending a large state costs, to a refresh or a hello.

#include "VELK_Zarn_Host/server/sendable.hpp"
#include "VELK_Zarn_Host/server/server_fixture.hpp"

#include <benchmark/benchmark.h>

namespace velk::test {
namespace {

/// A client whose published state is about 4 MiB.
struct LargeState {
    LargeState() {
        client->resources.assign(16'000, ClientResource{.id = "entry", .title = std::string(240, 'x')});
        server.routing().clients.add(client);
        client->publishState();
    }

    static Bytes frameOf(ClientStateSnapshot state) {
        return ControllerFrameCodec::encode(
            {.messageID = UUID::random(), .payload = wire_payload::ClientState{std::move(state)}});
    }

    TestContext<> context;
    MemoryNetwork network;
    MemoryKeychain keychain;
    FakeConsole console;
    FakeInput input;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>(context.loop);
    HostServer server{context, {network, keychain, console, input, [] { return HostPermissions(); }, "Desk"}};
};

/// As every refresh and hello did: the adapter's state made fit to send afresh, and framed.
void sendingAFreshState(benchmark::State& state) {
    const LargeState host;
    for (auto iteration : state) {
        auto frame = LargeState::frameOf(Sendable::state(host.client->state(), host.client->manifest()));
        benchmark::DoNotOptimize(frame);
        state.counters["frame_bytes"] = static_cast<double>(frame.size());
    }
}
BENCHMARK(sendingAFreshState)->Unit(benchmark::kMillisecond);

/// The state as it was last published, made fit to send once.
void sendingThePublishedState(benchmark::State& state) {
    LargeState host;
    for (auto iteration : state) {
        auto frame = LargeState::frameOf(host.server.catalog().sendableState(*host.client));
        benchmark::DoNotOptimize(frame);
        state.counters["frame_bytes"] = static_cast<double>(frame.size());
    }
}
BENCHMARK(sendingThePublishedState)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
