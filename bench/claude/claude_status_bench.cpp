// What Claude's status ledger costs when the main log names many sessions, each once.

#include "VELK_Zarn_Host/clients/claude/status/journal_upgrade.hpp"
#include "VELK_Zarn_Host/clients/claude/status/status_ledger.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk::claude {
namespace {

/// A wall clock that moves on by a millisecond at each look, as reports come in one after another.
struct SteppingClock final : Clock {
    Date date() const override { return Date{1.8e9 + 0.001 * static_cast<double>(++looks)}; }
    Instant now() const override { return Instant(std::chrono::milliseconds(looks)); }
    mutable std::int64_t looks = 0;
};

void sessionsStarted(benchmark::State& state) {
    std::vector<MainLogEvent> events;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        events.emplace_back(
            main_log::PhaseChanged{fmt::format("local_{}", index), ClaudeObservedPhase::active});
    for (auto _ : state) {
        const SteppingClock clock;
        StatusLedger ledger(clock);
        for (const MainLogEvent& event : events)
            benchmark::DoNotOptimize(ledger.applyMainLogEvent(event));
    }
}
BENCHMARK(sessionsStarted)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

// The same lines once the sessions' records are known, each with its Claude Code session.
void recordedSessionsStarted(benchmark::State& state) {
    SessionRecords records;
    std::vector<MainLogEvent> events;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        const std::string sessionID = fmt::format("local_{}", index);
        records.push_back({.sessionId = sessionID, .cliSessionId = fmt::format("cli-{}", index)});
        events.emplace_back(main_log::PhaseChanged{sessionID, ClaudeObservedPhase::active});
    }
    for (auto _ : state) {
        const SteppingClock clock;
        StatusLedger ledger(clock);
        ledger.reconcileSessions(records);
        for (const MainLogEvent& event : events)
            benchmark::DoNotOptimize(ledger.applyMainLogEvent(event));
    }
}
BENCHMARK(recordedSessionsStarted)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

/// An older journal brought up to date: every session was active, with its Claude Code session, and the log
/// has interrupted each since.
void upgradedJournal(benchmark::State& state) {
    const TemporaryFolder folder{std::filesystem::temp_directory_path(), "bench."};
    const Path log = folder.path() / "main.log";
    std::string lines;
    ClaudeStatusJournal older;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        lines += fmt::format("Interrupting session local_{}\n", index);
        const ClaudeObservedState active{ClaudeObservedPhase::active,
                                         Date{1.7e9 + static_cast<double>(index)}};
        older.localStates[fmt::format("local_{}", index)] = active;
        older.cliStates[fmt::format("cli-{}", index)] = active;
    }
    writeFileAtomically(log, lines);
    for (auto _ : state) {
        ClaudeStatusJournal journal = older;
        replayMainLogPhases(journal, log, Date{1.8e9});
        benchmark::DoNotOptimize(journal);
    }
}
BENCHMARK(upgradedJournal)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk::claude
