#include "base/text.hpp"
#include "observability/diagnostics_operation.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk {
namespace {

using Name = ObservabilityEventName;
using Domain = ObservabilityDomain;
using Outcome = ObservabilityOutcome;

const UUID someID = *UUID::parse("1F0E9A4C-0000-4000-8000-000000000001");

struct Observability : testing::Test {
    test::TestContext<> context;
    ObservabilityCenter& center = context.observability;
    const Path file = context.paths.product / "Diagnostics/host.jsonl";

    std::size_t linesOnDisk() const { return text::split(readFileIfPresent(file).value_or(""), '\n').size(); }
};

TEST_F(Observability, IdentifiersCarryNoFreeText) {
    for (const std::string& kept : {std::string(96, 'a'), {"a_b:c-d.ä1"}, {"e\u0301"}})
        EXPECT_EQ(ObservabilityIdentifier(kept).rawValue, kept);
    for (const std::string& refused : {std::string(97, 'a'), {}, {"a b"}, {"a/b"}, {"👍"}, {"\xFF"}})
        EXPECT_EQ(ObservabilityIdentifier(refused).rawValue, "invalid") << refused;
    EXPECT_EQ(decodeJson<ObservabilityIdentifier>(R"("my secret")").rawValue, "invalid");
}

TEST_F(Observability, AnEventReachesTheLogAndTheExport) {
    center.append({.name = Name::techniqueCompleted,
                   .domain = Domain::codex,
                   .severity = ObservabilitySeverity::warning,
                   .trace = {{.traceID = someID, .clientID = "codex"}},
                   .outcome = Outcome::failed,
                   .failureCode = "shortcut.failed",
                   .accessibilityMetrics = {{"send", "noMatch", -3, 2, 1, 4, true}},
                   .id = someID,
                   .date = {1.5},
                   .role = ObservabilityRole::host});
    EXPECT_EQ(
        center.exportJSONLines(),
        R"({"accessibilityMetrics":{"attempts":4,"attributeFailureCount":1,"attributeReadCount":2,)"
        R"("budgetExhausted":true,"searchOutcome":"noMatch","selectorID":"send","visitedCount":0},"date":1500,)"
        R"("domain":"codex","failureCode":"shortcut.failed","id":"1F0E9A4C-0000-4000-8000-000000000001",)"
        R"("name":"techniqueCompleted","outcome":"failed","role":"host","severity":"warning",)"
        R"("trace":{"clientID":"codex","traceID":"1F0E9A4C-0000-4000-8000-000000000001"}})"
        "\n");

    ObservabilityLog(center, Domain::mac, "mac.applications").fault(88);
    context.loop.drain();
    using enum SystemLog::Level;
    EXPECT_EQ(
        context.systemLog.entries,
        (std::vector<test::MemorySystemLog::Entry>{
            {error, "codex",
             "event=techniqueCompleted trace=" + someID.string() + " outcome=failed code=shortcut.failed"},
            {fault, "mac",
             "event=diagnostic trace=none outcome=failed code=mac.applications.line88.fault"}}));
}

TEST_F(Observability, ABurstIsWrittenOnceAndClearingDoesNotLoseTheNextEvent) {
    for (int count = 0; count < 10; ++count) {
        center.record({.name = Name::appStarted});
        context.loop.advance(10ms);
    }
    context.loop.advance(89ms);
    EXPECT_FALSE(exists(file));
    context.loop.advance(1ms);
    EXPECT_EQ(linesOnDisk(), 10U);
    EXPECT_EQ(context.loop.pendingTimers(), 0U);

    center.clear();
    center.record({.name = Name::appStarted});
    context.loop.drain();
    EXPECT_FALSE(exists(file));
    context.loop.advance(100ms);
    EXPECT_EQ(linesOnDisk(), 1U);
}

TEST_F(Observability, AStreamWithNoQuietTimeIsWrittenASecondAfterItsFirstEvent) {
    for (int count = 0; count < 20; ++count) {
        center.record({.name = Name::appStarted});
        context.loop.advance(count == 19 ? 49ms : 50ms);
    }
    EXPECT_FALSE(exists(file));
    context.loop.advance(1ms);
    EXPECT_EQ(linesOnDisk(), 20U);
}

TEST_F(Observability, LoadingSkipsCorruptAndExpiredLines) {
    const auto line = [&](Duration age, std::string_view name) {
        return fmt::format(
            R"({{"id":"{}","date":{},"role":"host","severity":"info","domain":"app","name":"{}"}})",
            someID.string(), (context.loop.date() - age).millisecondsSince1970(), name);
    };
    writeFileAtomically(file, line(7 * 24h, "appStarted") + "\nplain text\n\n" + line(8 * 24h, "diagnostic") +
                                  "\n" + line(0s, "fromTheFuture") + "\n" + line(1s, "resultSent"));

    const ObservabilityCenter relaunched(context.loop, context.systemLog, context.info, context.paths);
    ASSERT_EQ(relaunched.events().size(), 2U);
    EXPECT_EQ(relaunched.events()[0].name, Name::appStarted);
    EXPECT_EQ(relaunched.events()[1].name, Name::resultSent);
}

TEST_F(Observability, TheJournalKeepsTheNewestWithinEachBound) {
    const ObservabilityJournal journal(file, {20, 1, 1s});
    ObservabilityEvents events;
    for (int second = 0; second < 30; ++second)
        events = journal.appending({.date = {1000.0 + second}}, events);
    EXPECT_EQ(events.front().date, Date{1010});

    journal.persist(events);
    EXPECT_THAT(file_size(file), testing::AllOf(testing::Le(1024U), testing::Gt(850U)));
    EXPECT_EQ(journal.load({1030}).back(), events.back());

    events = journal.appending({.date = {1089}}, events);
    EXPECT_EQ(events.size(), 2U);
}

// Another writer, or an older build, may have left far more than the host writes.
TEST_F(Observability, OnlyTheLastOfALargeJournalIsReadAndTheNewestEventsKept) {
    const ObservabilityJournal journal(file, {5, 1024, 1h});
    std::string lines;
    for (int second = 180'000; second < 200'000; ++second)
        lines += ObservabilityJournal::jsonLines({{.date = {static_cast<double>(second)}}});
    ASSERT_GT(lines.size(), 1U << 20);
    // The last line whole, or cut short.
    for (const bool isCut : {false, true}) {
        writeFileAtomically(file, isCut ? lines.substr(0, lines.size() - 2) + "\n" : lines);
        const ObservabilityEvents loaded = journal.load({200'000});
        ASSERT_EQ(loaded.size(), 5U);
        EXPECT_EQ(loaded.back().date, Date{isCut ? 199'998.0 : 199'999.0});
    }
}

TEST_F(Observability, TheJournalBoundsAListAndWritesOnlyWhenItRecords) {
    const ObservabilityJournalConfiguration raised(0, 100, 5s);
    EXPECT_EQ(raised.maximumEvents(), 1);
    EXPECT_EQ(raised.maximumBytes(), 1024);
    EXPECT_EQ(raised.retentionInterval(), 60s);
    EXPECT_EQ(ObservabilityJournalConfiguration(2, 2048, 61s).retentionInterval(), 61s);

    const ObservabilityJournal journal(file, {20, 1024, 1h});
    const ObservabilityEvents kept{{.date = {1}}};
    EXPECT_EQ(journal.appending({.date = {2}}, kept).size(), 2U);
    EXPECT_EQ(kept.size(), 1U);

    ObservabilityEvents events;
    for (int second = 0; second < 12; ++second)
        events = journal.bounded({.date = {10.0 + second}}, events);
    EXPECT_THAT(events.size(), testing::AllOf(testing::Gt(1U), testing::Lt(12U)));
    EXPECT_LE(ObservabilityJournal::jsonLines(events).size(), 1024U);
    EXPECT_FALSE(exists(file));

    events = journal.record({.date = {30}}, events);
    EXPECT_EQ(events.back().date, Date{30});
    EXPECT_EQ(readFile(file), ObservabilityJournal::jsonLines(events));

    writeFileAtomically(context.paths.product / "plain", "");
    const ObservabilityJournal blocked(context.paths.product / "plain/host.jsonl", {});
    EXPECT_THROW(blocked.record({.date = {31}}, events), FileError);
}

TEST_F(Observability, ATraceFollowsItsTaskAndNoOther) {
    TaskScope scope(context.loop);
    std::vector<bool> isTraced;
    const auto look = [&]() -> Task<> {
        co_await sleepFor(1s);
        isTraced.push_back(currentTrace().has_value());
    };
    scope.spawn([&]() -> Task<> {
        {
            const TraceBinding binding({{.traceID = someID}});
            co_await look();
            scope.spawn(look());
        }
        co_await look();
    });
    scope.spawn(look());
    context.loop.advance(1min);
    EXPECT_EQ(isTraced, (std::vector{true, false, false, true}));
    EXPECT_FALSE(currentTrace());
}

TEST(DiagnosticsOperation, GroupsTheStepsOfOneInteraction) {
    const ObservabilityTraceContext trace{.traceID = someID,
                                          .clientID = "codex",
                                          .controlID = "acrylic2",
                                          .behaviorID = "codex.Select-newThread"};
    const auto operations = DiagnosticsOperation::operations({
        {.name = Name::resultSent,
         .domain = Domain::wire,
         .trace = trace,
         .outcome = Outcome::started,
         .date = {3}},
        {.name = Name::mainActorStalled, .id = someID, .date = {2.5}},
        {.name = Name::commandReceived,
         .trace = trace,
         .failureCode = "first",
         .durationMilliseconds = 40,
         .date = {1}},
        {.trace = trace,
         .outcome = Outcome::failed,
         .failureCode = "last",
         .durationMilliseconds = 12,
         .date = {2}},
    });
    ASSERT_EQ(operations.size(), 2U);

    const DiagnosticsOperation& traced = operations[0];
    EXPECT_EQ(traced.id, "trace-" + someID.string());
    EXPECT_EQ(traced.title(), "Codex Select New Thread");
    EXPECT_EQ(traced.detailText(), "Codex, Acrylic2, Trace 1F0E9A4C");
    EXPECT_EQ(traced.domain(), Domain::wire);
    EXPECT_EQ(traced.outcome(), Outcome::failed);
    EXPECT_EQ(traced.durationMilliseconds(), 40);
    EXPECT_EQ(traced.failureCode(), "last");
    EXPECT_EQ(stageTitle(traced.events[0]), "Host received command");
    EXPECT_EQ(traced.events[0].searchText(),
              "app commandReceived first codex acrylic2 codex.Select-newThread " + someID.string());

    EXPECT_EQ(operations[1].id, "event-" + someID.string());
    EXPECT_EQ(operations[1].searchText(), "Main Actor Stalled  app mainActorStalled");
}

} // namespace
} // namespace velk
