// The real program streaming the screen at 1280 pixels and 30 frames a second, beside ffmpeg doing the same.

#include "base/percentile.hpp"
#include "support/e2e/running_host.hpp"
#include "support/viewer/painted_screen.hpp"

#include <benchmark/benchmark.h>

namespace velk::test {
namespace {

constexpr Duration warmUp = 2s;
constexpr Duration measured = 8s;

double coresUsed(RealLoop& loop, ProcessUsage usage) {
    loop.runFor(warmUp);
    const Duration before = usage.processorTime();
    loop.runFor(measured);
    return toSeconds(usage.processorTime() - before) / toSeconds(measured);
}

void streamByHost(benchmark::State& state, bool isBusy, int viewerCount) {
    RealLoop loop;
    PaintedScreen screen(loop);
    const Timer painting = isBusy ? screen.keepBusy() : Timer();
    RunningHost host(loop);
    host.start();
    std::vector<ControllerIdentity> identities;
    for (int number = 0; number < viewerCount; ++number)
        host.pair(identities.emplace_back(ControllerIdentity{.id = "phone-" + std::to_string(number)}));

    std::vector<std::unique_ptr<TestController>> phones;
    std::deque<Viewer> viewers;
    for (const ControllerIdentity& identity : identities) {
        const auto grant =
            Viewer::requestGrant(*phones.emplace_back(host.connect(identity)), DesktopPreviewCodec::h264);
        const Instant helloAt = loop.now();
        const Viewer& viewer =
            viewers.emplace_back(loop, connectTLS(loop, host.mediaPort(), identity.key()), grant);
        if (!loop.runUntil([&] { return viewer.frameCount() > 0; }))
            return state.SkipWithError("No frame came");
        if (viewers.size() == 1)
            state.counters["first_frame_ms"] = toSeconds(loop.now() - helloAt) * 1000;
    }

    for (auto _ : state)
        state.counters["cores"] = coresUsed(loop, host.usage());

    const Viewer& viewer = viewers.back();
    const Date from = loop.date() - measured;
    std::vector<double> delays;
    for (std::size_t index = 0; index < viewer.packets.size(); ++index) {
        const auto* unit = std::get_if<media_packet::VideoAccessUnit>(&viewer.packets[index]);
        if (unit && viewer.arrivalTimes[index] > from)
            delays.push_back(1000 * (viewer.arrivalTimes[index].secondsSince1970 -
                                     unit->frame.capturedAt.secondsSince1970));
    }
    state.counters["fps"] = static_cast<double>(delays.size()) / toSeconds(measured);
    state.counters["capture_to_receipt_p95_ms"] = percentile(delays, 0.95);
}
BENCHMARK_CAPTURE(streamByHost, busy, true, 1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(streamByHost, still, false, 1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(streamByHost, tenViewers, true, 10)->Iterations(1)->Unit(benchmark::kSecond);

void streamByFFmpeg(benchmark::State& state) {
    RealLoop loop;
    PaintedScreen screen(loop);
    const Timer painting = screen.keepBusy();
    const Program ffmpeg(loop,
                         {"/bin/sh", "-c",
                          "exec ffmpeg -v fatal -f x11grab -framerate 30 -i $DISPLAY -vf scale=1280:-2 "
                          "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -f null -"});
    for (auto _ : state)
        state.counters["cores"] = coresUsed(loop, {ffmpeg.identifier()});
}
BENCHMARK(streamByFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velk::test
