#include "automation/accessibility_automation.hpp"
#include "automation/accessibility_semantic_finder.hpp"
#include "support/desktop/memory_accessibility.hpp"
#include "support/expectations.hpp"
#include "support/loops.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

using namespace accessibility_constraint;
using testing::ElementsAre;
using Match = AccessibilityStringMatch;
using Selector = AccessibilitySemanticSelector;
using Cardinality = AccessibilitySearchCardinality;
using enum AccessibilitySearchOutcome;

/// Breadth first: application, window, send, group, stop.
struct Tree : testing::Test {
    ManualLoop loop;
    MemoryAccessibility accessibility{loop};
    MemoryElement& application = accessibility.application(42);
    MemoryElement& window = application.addWindow({0, 0, 800, 600});
    MemoryElement& send = window.add("AXButton", "Send").on("AXPress");
    MemoryElement& group = window.add("AXGroup");
    MemoryElement& stop = group.add("AXButton", "Stop");
};

TEST_F(Tree, SelectorsTestEveryCriterion) {
    send.set("AXTitle", " \u00A0")
        .set("AXDescription", "Cafe\u0301\tOrder\n")
        .set("AXHelp", "now")
        .setFrame({10, 10, 80, 30});
    const std::vector<std::string> texts{"AXTitle", "AXDescription", "AXHelp"};
    const std::pair<Selector, bool> cases[] = {
        {Selector::any(), true},
        {{.roles = {"axbutton"}}, false},
        {{.label = {{Match::exact(" CAFÉ  order"), texts}}}, true},
        {{.label = {{Match::exact("café order"), texts, AccessibilityLabelComposition::joined}}}, false},
        {{.label = {{Match::containsAny({"x", "order now"}), texts, AccessibilityLabelComposition::joined}}},
         true},
        {{.label = {{Match::contains("cafe "), texts}}}, false},
        {{.identifier = Match::contains("a")}, false},
        {{.enabled = true}, true},
        {{.hidden = false}, false},
        {{.constraints = {BoolNot{"AXHidden"}, Present{"AXSize"}, Settable{"AXValue", false}}}, true},
        {{.requiredActions = {"AXPress", "AXPick"}}, false},
        {{.anyActions = {"AXPress", "AXPick"}}, true},
        {{.constraints = {Frame{.intersects = Rect{0, 0, 11, 11}, .minimumWidth = 80}}}, true},
        {{.constraints = {Frame{.intersects = Rect{0, 0, 10, 10}}}}, false},
        {{.constraints = {Frame{.maximumHeight = 29}}}, false},
    };
    for (int row = 0; const auto& [selector, expected] : cases) {
        AccessibilitySearchCounter counter;
        AccessibilitySemanticNode node(send.element(), counter);
        EXPECT_EQ(selector.matches(node), expected) << "row " << row;
        ++row;
    }
}

TEST_F(Tree, AnInvalidSearchReadsNothing) {
    const auto never = [](AccessibilitySemanticNode&, std::size_t) { return false; };
    const AccessibilitySemanticFinder finders[] = {
        {{.roles = {""}}, {1, 1}},
        {{.label = {{Match::oneOf({"a", " "}), {"AXTitle"}}}}, {1, 1}},
        {{.label = {{Match::exact("a"), {}}}}, {1, 1}},
        {{.constraints = {Frame{.minimumWidth = 100, .maximumWidth = 50}}}, {1, 1}},
        {{.constraints = {Frame{.minimumHeight = NAN}}}, {1, 1}},
        {{}, {-1, 1}},
        {{}, {1, 0}},
        {{}, {1, 1}, Cardinality::upTo(0)},
        {.limits = {1, 1}, .cardinality = Cardinality::exactlyOne(), .shouldStop = never},
    };
    for (const auto& finder : finders)
        EXPECT_EQ(finder.find(window.element()).outcome, invalidSelector) << "row " << &finder - finders;
    EXPECT_TRUE(window.reads.empty());
    EXPECT_EQ((AccessibilitySemanticFinder{{}, {1, 1}}.find(std::nullopt).outcome), rootUnavailable);
}

TEST(SelectorParts, AreValidWhenWellFormed) {
    using Query = AccessibilityLabelQuery;
    EXPECT_TRUE((Query{Match::contains("a"), {"AXTitle"}}.isValid()));
    for (const Query& query : {Query{Match::contains("a"), {}}, Query{Match::contains("a"), {"AXTitle", ""}},
                               Query{Match::exact(" \t"), {"AXTitle"}}})
        EXPECT_FALSE(query.isValid()) << query.attributes.size();

    const std::pair<AccessibilityAttributeConstraint, bool> constraints[] = {
        {Frame{.intersects = Rect{5, 5, -10, -10}}, true},
        {Frame{.minimumWidth = 0, .maximumWidth = 0, .minimumHeight = 3}, true},
        {Frame{.minimumWidth = -1}, false},
        {Frame{.maximumHeight = INFINITY}, false},
        {Frame{.minimumHeight = 100, .maximumHeight = 50}, false},
        {String{"AXValue", Match::oneOf({"a", "b"})}, true},
        {String{"", Match::exact("a")}, false},
        {String{"AXValue", Match::oneOf({})}, false},
        {Settable{"AXValue", false}, true},
        {Present{""}, false},
        {BoolNot{""}, false},
    };
    for (const auto& [constraint, expected] : constraints)
        EXPECT_EQ(isValid(constraint), expected) << "row " << &constraint - &constraints[0].first;
}

TEST_F(Tree, TheOutcomeFollowsCardinalityAndBudget) {
    struct Case {
        Cardinality cardinality;
        AccessibilitySearchLimits limits;
        AccessibilitySearchOutcome outcome;
        std::size_t matches;
        std::int64_t visited;
    };
    const Case cases[] = {
        {Cardinality::first(), {9, 3}, matched, 1, 3},
        {Cardinality::first(), {9, 2}, budgetExhausted, 0, 2},
        {Cardinality::first(), {1, 2}, noMatch, 0, 2},
        {Cardinality::exactlyOne(), {9, 9}, ambiguous, 2, 5},
        {Cardinality::exactlyOne(), {9, 4}, budgetExhausted, 1, 4},
        {Cardinality::exactlyOne(), {2, 4}, matched, 1, 4},
        {Cardinality::upTo(1), {9, 3}, budgetExhausted, 1, 3},
        {Cardinality::upTo(5), {9, 5}, matched, 2, 5},
    };
    // A cycle, and an element with two parents.
    stop.set("AXChildren", AccessibilityElements{window.element(), send.element()});
    for (const Case& row : cases) {
        const auto result =
            AccessibilitySemanticFinder{{.roles = {"AXButton"}}, row.limits, row.cardinality}.find(
                application.element());
        EXPECT_EQ(std::tuple(result.outcome, result.matches.size(), result.metrics.visitedCount),
                  std::tuple(row.outcome, row.matches, row.visited))
            << "row " << &row - cases;
    }
}

TEST_F(Tree, ReadsAreBatchedCachedAndCounted) {
    const AccessibilitySemanticFinder finder{
        .selector = {.roles = {"AXButton"}, .label = {{Match::exact("stop"), {"AXTitle", "AXHelp"}}}},
        .limits = {2, 9},
        .prefetchAttributes = {"AXEnabled"},
        .prefetchMinimumDepth = 1,
        .accept = [](AccessibilitySemanticNode& node) { return node.boolValue("AXEnabled") == true; }};
    const auto result = finder.find(window.element());

    using Names = std::vector<std::string>;
    EXPECT_EQ(result.firstMatch(), stop.element());
    EXPECT_THAT(window.reads, ElementsAre(Names{"AXRole"}, Names{"AXChildren"}));
    EXPECT_THAT(group.reads, ElementsAre(Names{"AXRole", "AXEnabled", "AXChildren"}));
    EXPECT_THAT(stop.reads, ElementsAre(Names{"AXRole", "AXEnabled"}, Names{"AXTitle", "AXHelp"}));
    EXPECT_EQ(result.metrics.attributeReadCount, 7);
    EXPECT_EQ(result.metrics.attributeFailureCount, 2);

    // Above the prefetch depth the selector's batch still leaves out the caller's attributes.
    send.reads.clear();
    const AccessibilitySemanticFinder shallow{
        .selector = {.roles = {"AXButton"}, .label = {{Match::exact("send"), {"AXTitle"}}}, .enabled = true},
        .limits = {0, 1},
        .prefetchAttributes = {"AXEnabled"},
        .prefetchMinimumDepth = 1};
    EXPECT_EQ(shallow.find(send.element()).metrics.attributeReadCount, 3);
    EXPECT_THAT(send.reads, ElementsAre(Names{"AXRole"}, Names{"AXTitle"}, Names{"AXEnabled"}));

    AccessibilitySearchCounter counter;
    AccessibilitySemanticNode node(window.element(), counter);
    EXPECT_EQ(node.children(1).size() + node.children(1).size() + node.children(0).size(), 2U);
    EXPECT_EQ(counter.attributeReads, 2);
}

TEST_F(Tree, PredicatesAndVisibleChildrenSteerTheWalk) {
    const auto found = [&](AccessibilitySemanticFinder finder) {
        finder.selector.roles = {"AXButton"};
        finder.limits = {9, 9};
        finder.cardinality = Cardinality::upTo(9);
        return finder.find(window.element()).matches;
    };
    EXPECT_THAT(found({.shouldDescend = [](auto&, auto depth) { return depth == 0; }}),
                ElementsAre(send.element()));
    EXPECT_THAT(found({.shouldStop = [](auto&, auto count) { return count == 1; }}),
                ElementsAre(send.element()));
    group.set("AXVisibleChildren", AccessibilityElements{});
    EXPECT_THAT(found({.childrenPolicy = AccessibilityChildrenPolicy::visiblePreferred}),
                ElementsAre(send.element()));
    EXPECT_THAT(found({}), ElementsAre(send.element(), stop.element()));
}

TEST_F(Tree, ASnapshotGivesHandlesThatLastUntilTheNext) {
    send.set("AXURL", AccessibilityURL{"https://a"}).set("AXValue", 2.5).makeSettable("AXValue");
    AccessibilityAutomation automation(accessibility);
    const auto snapshot =
        loop.run(automation.snapshot(42, 8, 3, {"AXURL", "AXValue", "AXEnabled", "AXChildren", "AXURL"}));
    EXPECT_TRUE(snapshot.budgetExhausted);
    const UUID handle = snapshot.nodes.at(2).id;
    EXPECT_EQ(toJson(snapshot.nodes[2].attributes),
              R"({"AXURL": "https://a", "AXValue": 2.5, "AXEnabled": true})"_json);

    const auto failure = [&](auto task) { return failureOf([&] { loop.run(std::move(task)); }); };
    EXPECT_EQ(failure(automation.snapshot(42, 33, 1, {})), "The Accessibility snapshot bounds are invalid");
    EXPECT_EQ(failure(automation.snapshot(42, 0, 10'001, {})),
              "The Accessibility snapshot bounds are invalid");
    loop.run(automation.performHandleAction("AXPress", handle));
    loop.run(automation.setHandleAttribute("AXValue", "text", handle));
    EXPECT_THAT(send.performed, ElementsAre("AXPress"));
    EXPECT_EQ(send.element().attributeValue<std::string>("AXValue"), "text");
    EXPECT_EQ(failure(automation.performHandleAction("AXPick", handle)),
              "Accessibility action AXPick failed");
    EXPECT_EQ(failure(automation.setHandleAttribute("AXValue", nullptr, handle)),
              "Accessibility attribute AXValue could not be set");

    EXPECT_FALSE(loop.run(automation.snapshot(42, 8, 5, {})).budgetExhausted);
    EXPECT_EQ(failure(automation.performHandleAction("AXPress", handle)),
              "The Accessibility handle has expired");
    accessibility.trusted = false;
    EXPECT_EQ(failure(automation.snapshot(0, 0, 0, {})), "Accessibility permission is required");
}

TEST_F(Tree, ASnapshotIsMeasuredAsItIsTakenAndCutsOnlyALongText) {
    AccessibilityAutomation automation(accessibility);
    const auto failure = [&](auto task) { return failureOf([&] { loop.run(std::move(task)); }); };
    const auto written = toJson(loop.run(automation.snapshot(42, 8, 9, {"AXTitle"}))).dump().size();
    EXPECT_EQ(loop.run(automation.snapshot(42, 8, 9, {"AXTitle"}, written)).visitedCount, 5);
    window.reads.clear();
    EXPECT_EQ(failure(automation.snapshot(42, 8, 9, {"AXTitle"}, written - 1)),
              "The result exceeded its size limit");
    EXPECT_EQ(failure(automation.snapshot(42, 8, 9, {"AXTitle"}, 64)), "The result exceeded its size limit");
    EXPECT_EQ(window.reads.size(), 1U);

    constexpr std::size_t longest = AccessibilityAutomation::longestText;
    const std::pair<std::string, std::size_t> texts[] = {
        {std::string(longest, 'x'), longest},
        {std::string(longest - 1, 'x') + "é", longest - 1},
        {std::string(longest, 'x') + "é", longest},
        {std::string(longest - 2, 'x') + "日本", longest - 2},
    };
    for (const auto& [text, kept] : texts) {
        send.set("AXTitle", text);
        const auto title =
            loop.run(automation.snapshot(42, 8, 9, {"AXTitle"})).nodes.at(2).attributes.at("AXTitle");
        EXPECT_EQ(title, text.substr(0, kept)) << kept;
    }
}

TEST_F(Tree, AWalkQueuesNoMoreThanItCanStillVisit) {
    // Listing itself as its child, over and over.
    group.set("AXChildren", AccessibilityElements(20'000, group.element()));
    const long listed = group.weak_from_this().use_count();
    AccessibilityAutomation automation(accessibility);
    const auto snapshot = loop.run(automation.snapshot(42, 32, 25, {}));
    EXPECT_EQ(snapshot.visitedCount, 25);
    EXPECT_TRUE(snapshot.budgetExhausted);
    // The queue, the handles and one read of children, each at most the visits.
    EXPECT_LE(group.mostHolders - listed, 3 * 25);

    group.unset("AXChildren");
    std::vector<MemoryElement*> buttons;
    for (int count = 0; count < 2'000; ++count)
        buttons.push_back(&group.add("AXButton"));
    std::size_t mostWaiting = 0;
    stop.whenRead = [&] {
        mostWaiting =
            std::max<std::size_t>(mostWaiting, std::ranges::count_if(buttons, [](MemoryElement* button) {
                                      return button->weak_from_this().use_count() > 1;
                                  }));
    };
    const auto found =
        AccessibilitySemanticFinder{{.roles = {"AXNothing"}}, {9, 25}}.find(application.element());
    EXPECT_EQ(found.metrics.visitedCount, 25);
    EXPECT_TRUE(found.metrics.budgetExhausted);
    EXPECT_GT(mostWaiting, 0U);
    EXPECT_LE(mostWaiting, 25U);
}

/// Holds the background work until the test runs it.
struct HeldBackground final : ManualLoopWithBackground {
    using ManualLoopWithBackground::ManualLoopWithBackground;
    void runInBackground(Callback work) override { held.push_back(std::move(work)); }
    void runHeld() {
        for (loop_.drain(); !held.empty(); loop_.drain())
            std::exchange(held, {}).front()();
    }
    std::deque<Callback> held;
};

TEST_F(Tree, AnActionWhoseRequestEndedIsNotPerformed) {
    AccessibilityAutomation automation(accessibility);
    const UUID handle = loop.run(automation.snapshot(42, 8, 9, {})).nodes.at(2).id;
    HeldBackground background(loop);
    for (const bool isCancelled : {true, false}) {
        TaskScope scope(background);
        scope.spawn(automation.performHandleAction("AXPress", handle));
        loop.drain();
        if (isCancelled)
            scope.cancelAll();
        background.runHeld();
        EXPECT_EQ(send.performed.size(), isCancelled ? 0U : 1U);
    }
}

} // namespace
} // namespace velk::test
