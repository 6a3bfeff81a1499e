// What waiting push notifications hold while the push relay is slow.

#include "VELK_Zarn_Host/remote/task_notification_service.hpp"
#include "peak_memory.hpp"
#include "support/http/recording_http_client.hpp"
#include "support/memory_keychain.hpp"
#include "support/test_context.hpp"

#include <benchmark/benchmark.h>

namespace velk::test {
namespace {

/// Phones subscribed to every kind, behind a relay that takes a minute to answer each notification.
struct SlowRelay {
    explicit SlowRelay(int phones) {
        for (int phone = 0; phone < phones; ++phone)
            service.applySubscription({"phone" + std::to_string(phone),
                                       Bytes{0x0A, 0xFF},
                                       APNsEnvironment::sandbox,
                                       {.isEnabled = true}},
                                      credential);
        context.loop.advance(1s);
        http.latency = 1min;
        manifest.capabilities = {ControllerCapability::taskLifecycleNotifications};
    }

    TestContext<> context{Json::Object{{"VELKNotificationRelayURL", "https://push.test/"}}};
    MemoryKeychain keychain;
    RecordingHTTPClient http;
    const Bytes credential = Bytes(32, 7);
    HostTaskNotificationService service{context, HostIdentity{"H", "Desk"}, keychain, http,
                                        [this](const std::string&) { return std::optional(credential); }};
    ClientManifest manifest;

    auto parts() { return std::tie(context, service, manifest); }
};

/// An adapter that fails 2,000 tasks, each with a title of 1 MiB, the most one state may carry, while
/// the push relay takes a minute to answer each notification.
void twoThousandTasksWithTitlesOf1MiB(benchmark::State& state) {
    SlowRelay relay(1);
    auto [context, service, manifest] = relay.parts();
    service.observe({.clientID = ClientID::codex}, manifest);

    measurePeak(state, [&] {
        for (int task = 0; task < 2000; ++task) {
            for (const ClientResourcePhase phase :
                 {ClientResourcePhase::active, ClientResourcePhase::failed}) {
                service.observe({.clientID = ClientID::codex,
                                 .resources = {{.id = std::to_string(task),
                                                .title = std::string(1 << 20, 'x'),
                                                .updatedAt = context.loop.date(),
                                                .phase = phase}}},
                                manifest);
            }
        }
        context.loop.drain();
    });
}
BENCHMARK(twoThousandTasksWithTitlesOf1MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

/// One state in which an adapter flips every task to failed, and one in which it takes them back, ten times,
/// with ten phones subscribed and a slow relay. Each iteration is one state; the main loop waits for it.
void manyTasksFailingAtOnce(benchmark::State& state) {
    SlowRelay relay(10);
    auto [context, service, manifest] = relay.parts();
    const auto snapshot = [&](ClientResourcePhase phase) {
        ClientStateSnapshot snapshot{.clientID = ClientID::codex};
        for (std::int64_t task = 0; task < state.range(0); ++task)
            snapshot.resources.push_back({.id = std::to_string(task),
                                          .title = "Task " + std::to_string(task),
                                          .updatedAt = context.loop.date(),
                                          .phase = phase});
        return snapshot;
    };
    const ClientStateSnapshot active = snapshot(ClientResourcePhase::active);
    const ClientStateSnapshot failed = snapshot(ClientResourcePhase::failed);
    service.observe(active, manifest);
    bool isFailed = false;
    for (auto _ : state) {
        isFailed = !isFailed;
        service.observe(isFailed ? failed : active, manifest);
    }
}
BENCHMARK(manyTasksFailingAtOnce)->Arg(10'000)->Arg(40'000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
