// The cost of one more action while many wait: for the tracer of the host, and for a custom client's runtime.

#include "VELK_Zarn_Host/core/routing/request_tracer.hpp"
#include "adapter_runtime/bundle_inspection.hpp"
#include "adapter_runtime/external_adapter.hpp"
#include "adapter_runtime/technique_broker.hpp"
#include "support/adapters/puppet.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/test_context.hpp"

#include <benchmark/benchmark.h>

namespace velk::test {
namespace {

ControllerWireEnvelope action() {
    return {.messageID = UUID::random(),
            .payload = wire_payload::ClientAction{
                {.clientID = ClientID{"org.example.silent"}, .behaviorID = "silent.wait"}}};
}

/// `state.range(0)` actions wait for an answer; each iteration opens and ends one more.
void openingATraceWhileManyWait(benchmark::State& state) {
    TestContext<> context;
    RequestTracer tracer(context.loop, context.observability);
    std::vector<std::shared_ptr<const RequestTrace>> waiting;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        waiting.push_back(tracer.open(action()));
    for (auto iteration : state) {
        auto trace = tracer.open(action());
        benchmark::DoNotOptimize(trace);
    }
    state.counters["waiting"] = static_cast<double>(waiting.size());
}
BENCHMARK(openingATraceWhileManyWait)->Arg(2000)->Arg(16000)->Unit(benchmark::kMicrosecond);

/// `state.range(0)` actions wait behind one that never ends; each iteration asks one more.
void executingWhileManyWait(benchmark::State& state) {
    const ScratchFolder scratch;
    ChildProcesses children;
    ManualLoop loop;
    FakeDesktop desktop{loop};
    const Puppet puppet;
    InstalledAdapter installed = inspectBundle(puppet.write(scratch.path()));
    installed.isApproved = true;
    ExternalAdapter adapter(
        loop, installed, {scratch.path(), "/temporary"},
        std::make_shared<TechniqueBroker>(loop, desktop, children, puppet.techniques, scratch / "hooks"));
    adapter.onActionResult = [](const ClientActionResult&) {};
    adapter.start();
    if (!loop.waitUntil([&] { return adapter.state().servicePhase == ClientServicePhase::ready; }))
        return state.SkipWithError("The adapter did not start");
    adapter.execute(puppet.action("time.sleep(3600)"), UUID::random());
    for (std::int64_t index = 0; index < state.range(0); ++index)
        adapter.execute(puppet.action(""), UUID::random());
    loop.drain();
    for (auto iteration : state)
        adapter.execute(puppet.action(""), UUID::random());
    adapter.stop();
}
BENCHMARK(executingWhileManyWait)->Arg(2000)->Arg(16000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velk::test
