// What the real program costs, idle and crowded.

#include "base/percentile.hpp"
#include "base/regex.hpp"
#include "support/e2e/crowd.hpp"

#include <benchmark/benchmark.h>

namespace velk::test {
namespace {

void measureRoundTrips(benchmark::State& state, const EventLoop& loop,
                       const std::function<void()>& exchange) {
    std::vector<double> microseconds;
    for (auto _ : state) {
        const Instant sentAt = loop.now();
        exchange();
        microseconds.push_back(toSeconds(loop.now() - sentAt) * 1e6);
    }
    state.counters["p50_us"] = percentile(microseconds, 0.5);
}

void ping(benchmark::State& state) {
    RealLoop loop;
    RunningHost host(loop);
    host.start();
    const auto phone = host.pair();
    measureRoundTrips(state, loop, [&] { phone->sync(); });
}
BENCHMARK(ping)->Iterations(5000)->UseRealTime();

void bareTLSEcho(benchmark::State& state) {
    RealLoop loop;
    const PreSharedKey key = ControllerIdentity().key();
    Program server(loop, {"openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1_2", "-cipher", "PSK",
                          "-nocert", "-rev", "-psk", encodeHex(key.key)});
    if (!server.awaitOutput("ACCEPT"))
        return state.SkipWithError("openssl did not listen");
    const auto port = std::stoi(Regex(R"(ACCEPT .*:(\d+))").search(server.output()).value().back());

    const auto transport = connectTLS(loop, static_cast<std::uint16_t>(port), key);
    bool isAnswered = false;
    transport->onReceive = [&](ByteView) { isAnswered = true; };
    transport->start();
    const Bytes line = toBytes(std::string(200, 'x') + "\n");
    measureRoundTrips(state, loop, [&] {
        transport->send(line, nullptr);
        if (!loop.runUntil([&] { return std::exchange(isAnswered, false); }))
            throw Error("No echo came");
    });
}
BENCHMARK(bareTLSEcho)->Iterations(5000)->UseRealTime();

void launchToListening(benchmark::State& state) {
    RealLoop loop;
    RunningHost host(loop);
    for (auto _ : state) {
        host.start();
        state.PauseTiming();
        host.quit();
        state.ResumeTiming();
    }
}
BENCHMARK(launchToListening)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void idleWithOneController(benchmark::State& state) {
    constexpr Duration measured = 20s;
    RealLoop loop;
    RunningHost host(loop);
    host.start();
    const auto phone = host.pair();
    loop.runFor(5s);
    phone->unread.clear();
    const Duration before = host.usage().processorTime();
    for (auto _ : state)
        loop.runFor(measured);
    state.counters["percent_of_core"] =
        100 * toSeconds(host.usage().processorTime() - before) / toSeconds(measured);
    state.counters["resident_mb"] = host.usage().residentMegabytes();
    state.counters["messages"] = static_cast<double>(phone->unread.size());
}
BENCHMARK(idleWithOneController)->Iterations(1)->Unit(benchmark::kSecond);

void crowdOf100000Requests(benchmark::State& state) {
    RealLoop loop;
    RunningHost host(loop);
    host.start();
    Crowd crowd(host);
    // Enough to fill the caches and the journal.
    crowd.send(20'000);
    const ProcessUsage usage = host.usage();
    state.counters["resident_mb_before"] = usage.residentMegabytes();
    state.counters["descriptors_before"] = static_cast<double>(usage.descriptorCount());
    for (auto _ : state)
        crowd.send(100'000);
    state.counters["resident_mb_after"] = usage.residentMegabytes();
    state.counters["descriptors_after"] = static_cast<double>(usage.descriptorCount());
}
BENCHMARK(crowdOf100000Requests)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velk::test
