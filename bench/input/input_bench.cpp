// How soon the real program acts on a controller's input, with a large catalog of applications.

#include "base/percentile.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "support/codex/codex_home.hpp"
#include "support/cursor/cursor_files.hpp"
#include "support/e2e/running_host.hpp"
#include "support/stand_in/stand_in_application.hpp"
#include "support/viewer/painted_screen.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <thread>

namespace velk::test {
namespace {

constexpr int applicationCount = 300;

/// The files of 2,000 Codex, 500 Claude and 500 Cursor tasks. They stay for the rest of the run.
void addAgentTasks(TestLoop& loop) {
    const Path home = RunningHost::home();
    const CodexHome codex(home);
    CursorFiles cursor(home);
    codex.writeGlobalState("{}");
    codex.installRuntime(StandInApplication(loop, Json::parse(R"({"identifier": "com.openai.codex"})"))
                             .install(home, "ChatGPT"));
    StandInApplication(loop, Json::parse(R"({"identifier": "com.todesktop.230313mzl4w4u92"})"))
        .install(home, "Cursor", "2.1");
    for (int task = 0; task < 2000; ++task)
        codex.addTask(CodexHome::threadID(task), fmt::format("Task {}", task));
    for (int task = 0; task < 500; ++task) {
        cursor.putTask(task, task);
        writeFileAtomically(
            home / fmt::format(".config/Claude/claude-code-sessions/local_{}.json", task),
            fmt::format(
                R"({{"sessionId":"local_{0}","cliSessionId":"{0}","title":"Task {0}","cwd":"/","lastActivityAt":{0}}})",
                task));
    }
}

struct BusyDesktop {
    explicit BusyDesktop(const Environment& overrides = {}) {
        for (int number = 0; number < applicationCount; ++number)
            writeFileAtomically(
                RunningHost::home() /
                    fmt::format(".local/share/applications/org.example.app{}.desktop", number),
                fmt::format("[Desktop Entry]\nType=Application\nName=Application {0}\nExec=app{0}\n",
                            number));
        for (const auto& [name, value] : overrides)
            host.environment[name] = value;
        host.start();
        phone = host.pair();
        phone->awaitState(ClientID::mac,
                          [](const auto& state) { return state.resources.size() >= applicationCount; });
        loop.runFor(2s);
    }

    void await(const TestLoop::Condition& condition) {
        if (!loop.runUntil(condition))
            throw Error("The host did not act");
    }

    RealLoop loop;
    RunningHost host{loop};
    std::unique_ptr<TestController> phone;
};

void report(benchmark::State& state, const std::vector<Duration>& latencies) {
    state.counters["p50_ms"] = toSeconds(percentile(latencies, 0.5)) * 1e3;
    state.counters["p99_ms"] = toSeconds(percentile(latencies, 0.99)) * 1e3;
}

/// From sending a sample until another client of the X server hears the pointer move.
void measureGestures(benchmark::State& state, BusyDesktop& desktop) {
    constexpr Duration samplePeriod = Duration(1s) / 120;
    RealLoop& loop = desktop.loop;
    X11Connection x11(loop);
    x11.selectEvents(x11.root(), XCB_EVENT_MASK_POINTER_MOTION);
    x11.sync();
    std::optional<Instant> movedAt;
    const Subscription motion = x11.events().subscribe([&](const xcb_generic_event_t& event) {
        if (eventAs<xcb_motion_notify_event_t>(event, XCB_MOTION_NOTIFY))
            movedAt = loop.now();
    });

    RemoteInputGesture sample{UUID::random(), UUID::random(), RemoteInputGestureKind::pointer,
                              RemoteInputGesturePhase::changed};
    desktop.phone->send(wire_payload::RemoteInputSession{
        {sample.sessionID, RemoteInputSurface::trackpad, RemoteInputSessionPhase::begin}});
    desktop.phone->await<wire_payload::RemoteInputSessionStatus>();

    std::vector<Duration> latencies;
    Instant due = loop.now();
    for (auto _ : state) {
        std::this_thread::sleep_until(due += samplePeriod);
        sample.translationX = 10 - sample.translationX;
        const Instant sentAt = loop.now();
        desktop.phone->send(wire_payload::RemoteInputGesture{sample});
        desktop.await([&] { return movedAt > sentAt; });
        latencies.push_back(*movedAt - sentAt);
    }
    report(state, latencies);
}

void gestureToPointerEventAt120Hz(benchmark::State& state) {
    BusyDesktop desktop;
    measureGestures(state, desktop);
}
BENCHMARK(gestureToPointerEventAt120Hz)->Iterations(1200)->UseRealTime()->Unit(benchmark::kMillisecond);

/// The time includes the controller's decoding of two whole states: the published one and the result's.
void actionToResult(benchmark::State& state) {
    BusyDesktop desktop;
    std::vector<Duration> latencies;
    const Duration before = desktop.host.usage().processorTime();
    for (auto _ : state) {
        const Instant sentAt = desktop.loop.now();
        if (!desktop.phone->perform({ClientID::mac, "mac.escape"}).success)
            return state.SkipWithError("The action failed");
        latencies.push_back(desktop.loop.now() - sentAt);
        desktop.phone->unread.clear();
    }
    report(state, latencies);
    state.counters["host_cpu_ms"] = {toSeconds(desktop.host.usage().processorTime() - before) * 1e3,
                                     benchmark::Counter::kAvgIterations};
}
BENCHMARK(actionToResult)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void idle(benchmark::State& state, const Environment& overrides) {
    constexpr Duration measured = 10s;
    BusyDesktop desktop(overrides);
    const Duration before = desktop.host.usage().processorTime();
    for (auto _ : state)
        desktop.loop.runFor(measured);
    state.counters["percent_of_core"] =
        100 * toSeconds(desktop.host.usage().processorTime() - before) / toSeconds(measured);
}
BENCHMARK_CAPTURE(idle, withSoundServer, Environment{})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle, withoutSoundServer, Environment{{"PULSE_SERVER", "unix:/nonexistent"}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void gesturesWhileStreamingAndPollingTasks(benchmark::State& state) {
    {
        RealLoop loop;
        addAgentTasks(loop);
    }
    BusyDesktop desktop;
    for (const ClientID& client : {ClientID::codex, ClientID::claude, ClientID::cursor})
        desktop.phone->awaitState(client, [](const auto& tasks) { return !tasks.resources.empty(); });
    PaintedScreen screen(desktop.loop);
    const Timer painting = screen.keepBusy();
    const Viewer viewer(desktop.loop,
                        connectTLS(desktop.loop, desktop.host.mediaPort(), ControllerIdentity().key()),
                        Viewer::requestGrant(*desktop.phone, DesktopPreviewCodec::h264));
    desktop.await([&] { return viewer.frameCount() > 0; });
    measureGestures(state, desktop);
}
BENCHMARK(gesturesWhileStreamingAndPollingTasks)
    ->Iterations(2400)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::test
