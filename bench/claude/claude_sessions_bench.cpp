// What the once-a-second refresh costs with 500 sessions.

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/service/catalogs.hpp"
#include "VELK_Zarn_Host/clients/claude/service/slot_mapping.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/session_store.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk::claude {
namespace {

struct StoredSessions {
    StoredSessions() {
        for (int index = 0; index < 500; ++index) {
            writeFileAtomically(sessionRoot(paths) / fmt::format("local_{}.json", index),
                                fmt::format(R"({{"sessionId":"local_{0}","title":"Task {0}","cwd":"/projects",
                                                "lastActivityAt":{0},"other":"{1}"}})",
                                            index, std::string(20'000, 'x')));
        }
    }

    TemporaryFolder home{std::filesystem::temp_directory_path(), "bench."};
    Paths paths{.home = home.path(), .configuration = home.path()};
};

const Paths& storedSessions() {
    static const StoredSessions stored;
    return stored.paths;
}

void firstListing(benchmark::State& state) {
    const Paths& paths = storedSessions();
    for (auto _ : state)
        benchmark::DoNotOptimize(ClaudeDesktopSessionStore(paths).loadSessions());
}
BENCHMARK(firstListing)->Unit(benchmark::kMillisecond);

void unchangedListing(benchmark::State& state) {
    ClaudeDesktopSessionStore store(storedSessions());
    store.loadSessions();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.loadSessions());
}
BENCHMARK(unchangedListing)->Unit(benchmark::kMillisecond);

/// Unlike the listings, this runs on the main thread.
void slotMapping(benchmark::State& state) {
    const SessionRecords records = ClaudeDesktopSessionStore(storedSessions()).loadSessions();
    const std::vector<std::string> rows{"Task 1", "Task 2", "Task 3", "Task 4", "Task 5", "Task 6"};
    for (auto _ : state) {
        SessionDescriptors sessions;
        for (const auto& record : records)
            sessions.push_back(makeSessionDescriptor(record, ClaudeSessionPhase::idle));
        benchmark::DoNotOptimize(orderSessionsBySidebar(std::move(sessions), rows));
    }
}
BENCHMARK(slotMapping)->Unit(benchmark::kMillisecond);

/// Sessions that each name a model and an effort of their own.
void modelCatalog(benchmark::State& state) {
    SessionRecords records;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        records.push_back({.sessionId = fmt::format("local_{}", index),
                           .model = fmt::format("claude-model-{}", index),
                           .effort = fmt::format("effort-{}", index)});
    for (auto _ : state)
        benchmark::DoNotOptimize(makeModelCatalog(records, std::nullopt));
}
BENCHMARK(modelCatalog)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::claude
