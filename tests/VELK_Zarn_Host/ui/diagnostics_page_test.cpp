#include "VELK_Zarn_Host/ui/model/pages/diagnostics_page.hpp"
#include "support/test_context.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

struct NoDialogs final : Dialogs {
    void confirm(const std::string&, const std::string&, form::Button) override {}
    void alert(const std::string&, const std::string&) override {}
    void chooseFolder(const std::string&, const std::string&, PathHandler) override {}
    void chooseFileToSave(const std::string&, const Path&, PathHandler) override {}
};

TEST(DiagnosticsPage, ABurstIsShownOnceAndOnlyItsNewestHundred) {
    TestContext context;
    NoDialogs dialogs;
    ChangeNotifier changes(context.loop);
    DiagnosticsPage page(context, dialogs, changes);
    context.loop.drain();
    int redraws = 0;
    const Subscription watching = changes.subscribe([&] { ++redraws; });
    EXPECT_FALSE(std::get<form::Button>(page.form().tools.back()).isEnabled);

    for (int index = 0; index < 150; ++index) {
        context.observability.record(
            {.accessibilityMetrics = {{"composer", "missing", index, 2, 0, 1, true}}});
        context.loop.advance(1ms);
    }
    context.loop.advance(100ms);

    EXPECT_EQ(redraws, 1);
    const std::vector<form::Row> rows = page.form().sections.front().rows;
    ASSERT_EQ(rows.size(), 100);
    EXPECT_EQ(std::get<form::Text>(rows.front().items[2]).caption,
              "composer: missing, 149 visited, 2 reads, 0 failures, 1 attempt, budget exhausted");
}

/// Saves to `file` at once, as a user who accepts the suggestion would.
struct SavingDialogs final : Dialogs {
    Path file;
    std::vector<std::string> alerts;

    void confirm(const std::string&, const std::string&, form::Button) override {}
    void alert(const std::string& title, const std::string&) override { alerts.push_back(title); }
    void chooseFolder(const std::string&, const std::string&, PathHandler) override {}
    void chooseFileToSave(const std::string&, const Path&, PathHandler chosen) override { chosen(file); }
};

TEST(DiagnosticsPage, ExportsOffTheMainThreadAndSaysWhenItCannot) {
    TestContext context;
    SavingDialogs dialogs;
    ChangeNotifier changes(context.loop);
    DiagnosticsPage page(context, dialogs, changes);
    context.observability.record({.name = ObservabilityEventName::diagnostic, .failureCode = "ui.export"});
    context.loop.advance(1s);
    const form::Action exportEvents = std::get<form::Button>(page.form().tools.back()).press;

    dialogs.file = context.root / "export.jsonl";
    exportEvents();
    // The background work of a manual loop waits for the loop's next turn.
    EXPECT_FALSE(std::filesystem::exists(dialogs.file));
    const std::string expected = context.observability.exportJSONLines();
    context.observability.record({.name = ObservabilityEventName::diagnostic});
    context.loop.drain();
    EXPECT_EQ(readFile(dialogs.file), expected);
    EXPECT_THAT(expected, testing::HasSubstr(R"("failureCode":"ui.export")"));

    dialogs.file = context.root / "export.jsonl/inside";
    exportEvents();
    context.loop.drain();
    EXPECT_THAT(dialogs.alerts, testing::ElementsAre("The diagnostics could not be exported."));
}

} // namespace
} // namespace velk::test
