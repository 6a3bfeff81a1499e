// A controller, a relay and the real program, all on loopback.

#include "base/percentile.hpp"
#include "support/e2e/running_host.hpp"
#include "support/relay/relay_stand_in.hpp"
#include "wire/frame_codec.hpp"
#include "wire/limits.hpp"

#include <benchmark/benchmark.h>

#include <thread>

namespace velk::test {
namespace {

struct Relayed {
    Relayed() {
        host.info = {{"VELKRemoteRelayURL", relay.url()}};
        host.setDefault("remoteFaroam.enabled.v1", true);
        host.start();
        host.pair(tablet);
        host.pair(identity);
        if (!loop.runUntil([&] { return relay.isHostOnline() && relay.knows(identity.id); }))
            throw Error("The host did not come to the relay");
        // Each pairing restarts the listener.
        local = host.connect(tablet);
        phone.emplace(loop, relay.connect(identity.id, identity.credential));
        phone->hello(identity);
    }

    RealLoop loop;
    RelayStandIn relay{loop};
    RunningHost host{loop};
    const ControllerIdentity identity;
    /// Another controller, on the local network.
    const ControllerIdentity tablet{.id = "tablet",
                                    .credential = ControllerIdentity::credentialFor("tablet")};
    std::unique_ptr<TestController> local;
    std::optional<TestController> phone;
};

/// From encoding the request to its answer.
void frameOf40MiB(benchmark::State& state) {
    Relayed link;
    constexpr std::size_t roomForTheEnvelope = 1024;
    const ClientAction action{
        .clientID = {"org.example.none"},
        .behaviorID = "any",
        .value = std::string(ControllerWireLimits::maximumFrameBodyBytes - roomForTheEnvelope, 'x')};
    for (auto _ : state)
        link.phone->perform(action);
}
BENCHMARK(frameOf40MiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

/// One relayed frame of as many small envelopes as fit, each with an answer, while the same phone pings over
/// the local network every 10 ms: the most the host holds, and the longest a local ping waits.
void envelopesInOneFrame(benchmark::State& state) {
    const bool isAction = state.range(0) != 0;
    for (auto _ : state) {
        Relayed link;
        Bytes frames;
        for (std::uint64_t sequence = 1;; ++sequence) {
            const ControllerWirePayload payload =
                isAction ? ControllerWirePayload(wire_payload::ClientAction{
                               {.clientID = {"org.example.none"}, .behaviorID = "any"}})
                         : ControllerWirePayload(wire_payload::Ping{UUID::random()});
            const Bytes frame = ControllerFrameCodec::encode(
                {.messageID = UUID::random(), .sequence = sequence, .payload = payload});
            if (frames.size() + frame.size() > ControllerWireLimits::maximumFrameBodyBytes)
                break;
            append(frames, frame);
        }
        const double residentBefore = link.host.usage().residentMegabytes();
        link.phone->sendBytes(std::move(frames));
        double mostResident = residentBefore;
        double longestPing = 0;
        const Instant began = link.loop.now();
        while (link.loop.now() - began < 20s && !link.phone->isClosed()) {
            const Instant sentAt = link.loop.now();
            try {
                link.local->sync();
            } catch (const Error&) {
                // It waited longer than a test controller's patience: the figure says how long.
            }
            longestPing = std::max(longestPing, toSeconds(link.loop.now() - sentAt) * 1000);
            mostResident = std::max(mostResident, link.host.usage().residentMegabytes());
            link.loop.runFor(10ms);
        }
        state.counters["resident_MB_before"] = residentBefore;
        state.counters["resident_MB_most"] = mostResident;
        state.counters["local_ping_max_ms"] = longestPing;
        state.counters["answers"] = static_cast<double>(link.phone->unread.size());
    }
}
BENCHMARK(envelopesInOneFrame)
    ->ArgName("actions")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// 40,000 pings from afar, each a relayed frame of its own with a fresh id, a hundred at a time, while the
/// tablet pings over the local network after each hundred: what the host holds after, and the longest wait.
void oneChunkFrames(benchmark::State& state) {
    for (auto _ : state) {
        Relayed link;
        const double residentBefore = link.host.usage().residentMegabytes();
        double longestPing = 0;
        for (int hundred = 0; hundred < 400; ++hundred) {
            for (int ping = 1; ping < 100; ++ping)
                link.phone->send(wire_payload::Ping{UUID::random()});
            link.phone->sync();
            link.phone->unread.clear();
            const Instant sentAt = link.loop.now();
            link.local->sync();
            longestPing = std::max(longestPing, toSeconds(link.loop.now() - sentAt) * 1000);
        }
        state.counters["resident_MB_before"] = residentBefore;
        state.counters["resident_MB_after"] = link.host.usage().residentMegabytes();
        state.counters["local_ping_max_ms"] = longestPing;
    }
}
BENCHMARK(oneChunkFrames)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Each gesture is followed by a ping, whose answer shows that the host has handled it.
void gesturesAt120Hz(benchmark::State& state) {
    Relayed link;
    const UUID session = UUID::random();
    link.phone->send(wire_payload::RemoteInputSession{
        {session, RemoteInputSurface::trackpad, RemoteInputSessionPhase::begin}});
    link.phone->await<wire_payload::RemoteInputSessionStatus>();

    RemoteInputGesture gesture{session, UUID::random(), RemoteInputGestureKind::pointer,
                               RemoteInputGesturePhase::began};
    std::vector<double> roundTrips;
    for (auto _ : state) {
        const Instant sentAt = link.loop.now();
        link.phone->send(wire_payload::RemoteInputGesture{gesture});
        link.phone->sync();
        roundTrips.push_back(toSeconds(link.loop.now() - sentAt) * 1000);
        gesture.phase = RemoteInputGesturePhase::changed;
        gesture.translationX += 0.5;
        std::this_thread::sleep_until(sentAt + 8333us);
    }
    state.counters["round_trip_p50_ms"] = percentile(roundTrips, 0.5);
    state.counters["round_trip_p99_ms"] = percentile(roundTrips, 0.99);
}
BENCHMARK(gesturesAt120Hz)->Iterations(1200)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A relay announces new connections of the paired phone as fast as the host takes them, for ten seconds,
/// while a local controller pings ten times a second and another connects ten times, one after another.
void announcementFlood(benchmark::State& state) {
    for (auto _ : state) {
        RealLoop loop;
        RelayStandIn relay{loop};
        RunningHost host{loop};
        const ControllerIdentity identity;
        host.info = {{"VELKRemoteRelayURL", relay.url()}};
        host.setDefault("remoteFaroam.enabled.v1", true);
        host.start();
        const ControllerIdentity tablet{.id = "tablet",
                                        .credential = ControllerIdentity::credentialFor("tablet")};
        host.pair(tablet);
        host.pair(identity);
        if (!loop.runUntil([&] { return relay.isHostOnline() && relay.knows(identity.id); }))
            throw Error("The host did not come to the relay");
        // Each pairing restarts the listener.
        const auto local = host.connect(identity);
        local->sync();
        const double residentBefore = host.usage().residentMegabytes();

        relay.floodAnnouncements(identity.id);
        const Instant began = loop.now();
        std::vector<double> pings;
        double mostResident = 0;
        std::vector<std::unique_ptr<TestController>> others;
        std::optional<double> othersConnectedAfter;
        std::size_t attempts = 0;
        constexpr std::size_t hellosWanted = 10;
        while (loop.now() - began < 10s) {
            const Instant sentAt = loop.now();
            local->sync();
            pings.push_back(toSeconds(loop.now() - sentAt) * 1000);
            mostResident = std::max(mostResident, host.usage().residentMegabytes());
            if (attempts < hellosWanted) {
                try {
                    ++attempts;
                    others.push_back(host.connect(tablet));
                } catch (const std::exception&) {
                    // It waited too long for the host's hello.
                }
                if (others.size() == hellosWanted)
                    othersConnectedAfter = toSeconds(loop.now() - began);
            }
            loop.runFor(100ms);
        }
        const std::size_t announced = relay.announcementsSent();
        relay.stopFlooding();
        const Instant stopped = loop.now();
        local->sync();
        state.counters["ping_p50_ms"] = percentile(pings, 0.5);
        state.counters["ping_max_ms"] = percentile(pings, 1.0);
        state.counters["ten_hellos_s"] = othersConnectedAfter.value_or(-1);
        state.counters["hellos"] = static_cast<double>(others.size());
        state.counters["first_ping_after_s"] = toSeconds(loop.now() - stopped);
        state.counters["announced_per_s"] = static_cast<double>(announced) / 10;
        state.counters["resident_MB_before"] = residentBefore;
        state.counters["resident_MB_most"] = mostResident;
    }
}
BENCHMARK(announcementFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
