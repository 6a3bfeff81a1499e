// What the tray costs at each change of one client's state, beside another client that holds many tasks.

#include "VELK_Zarn_Host/ui/model/menu_bar.hpp"
#include "sizes.hpp"

#include <benchmark/benchmark.h>

namespace velk {
namespace {

struct TaskClient final : HostClientAdapter {
    ClientManifest description;
    ClientStateSnapshot snapshot;

    const ClientManifest& manifest() const override { return description; }
    ClientStateSnapshot state() const override { return snapshot; }
    void refresh() override {}
    void execute(const ClientAction&, UUID) override {}
    void realtime(const ClientRealtimeAction&) override {}
};

void aSmallClientPublishesBesideALargeOne(benchmark::State& state) {
    HostClientAdapterRegistry registry;
    const auto large = std::make_shared<TaskClient>();
    large->description = {.id = ClientID::codex, .displayName = "Large"};
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        large->snapshot.resources.push_back(
            {.id = std::to_string(index),
             .title = "A task with a title of some length",
             .phase = ClientResourcePhase::active,
             .metadata = {{"task.recentIndex", std::to_string((index * 7919) % state.range(0))}}});
    }
    const auto small = std::make_shared<TaskClient>();
    small->description = {.id = ClientID{"org.example.small"}, .displayName = "Small"};
    small->snapshot.resources = {{.id = "one",
                                  .phase = ClientResourcePhase::waitingForInput,
                                  .metadata = {{"task.recentIndex", "0"}}}};
    registry.add(large);
    registry.add(small);
    MenuBarTasks tasks(registry);
    for (auto iteration : state) {
        // Each state the small client publishes: the tray's icon looks at once, its menu when it opens.
        for (int publication = 0; publication < 100; ++publication) {
            ++small->snapshot.sequence;
            small->publishState();
            benchmark::DoNotOptimize(tasks.content().attention());
        }
    }
}
BENCHMARK(aSmallClientPublishesBesideALargeOne)->Apply(atTenAndFortyThousand);

} // namespace
} // namespace velk
