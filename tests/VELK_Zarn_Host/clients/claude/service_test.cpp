#include "VELK_Zarn_Host/clients/claude/bridge/claude_application.hpp"
#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/fake_claude.hpp"
#include "VELK_Zarn_Host/clients/claude/service/dictation_target.hpp"
#include "VELK_Zarn_Host/clients/claude/service/integration_service.hpp"
#include "VELK_Zarn_Host/clients/claude/status/hook_installer.hpp"
#include "VELK_Zarn_Host/clients/claude/window/menu_options.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "domain/dictation/dictation_action.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>

namespace velk::claude {
namespace {

using namespace claude_action;
using Strings = std::vector<std::string>;

struct Service : testing::Test {
    Service() {
        for (const char* name : {"a", "b", "c"})
            writeSession(name, fmt::format("Task {}", name), 'z' - *name);
        rowC = &claude.addTask("local_c", "Running  TASK c");
        claude.addTask("local_a", "Task a");
        claude.addTask("local_b", "Task b");
        claude.show("/epitaxy/local_a");
        service.start();
        loop.drain();
    }

    void writeSession(std::string_view name, std::string_view title, int activity,
                      std::string_view permissionMode = "auto") {
        writeFileAtomically(sessionRoot(context.paths) / fmt::format("local_{}.json", name),
                            fmt::format(R"({{"sessionId":"local_{0}","cliSessionId":"cli-{0}","title":"{1}",
                                            "cwd":"/w","lastActivityAt":{2},"permissionMode":"{3}"}})",
                                        name, title, activity, permissionMode));
    }

    UUID send(ClaudeAction action) {
        const UUID id = UUID::random();
        service.perform(std::move(action), id);
        return id;
    }
    /// The message, after the failure if there is one.
    std::string outcome(UUID id) {
        if (!loop.runUntil([&] { return results.contains(id); }))
            return "no answer";
        const ClaudeActionResult& result = results[id];
        return result.success ? result.message
                              : fmt::format("{}: {}", rawValue(*result.failure), result.message);
    }
    std::string perform(ClaudeAction action) {
        desktop.input.events.clear();
        return outcome(send(std::move(action)));
    }
    std::string command(std::string id) { return perform(InvokeDesktopCommand{std::move(id)}); }

    /// What controllers have last been told, published or in an answer.
    const ClaudeStateSnapshot& state() const { return *told; }
    std::string order() const {
        std::string letters;
        for (const auto& session : state().sessions)
            letters += session.id.back();
        return letters;
    }
    const Strings& keys() const { return desktop.input.events; }

    const std::string notAccepted = "desktopControlFailed: Claude Desktop did not accept the control action";
    const std::string superseded = "timeout: Superseded by a newer Claude task selection";

    test::TestContext<> context;
    test::ManualLoop& loop = context.loop;
    test::FakeDesktop desktop{loop};
    test::FakeClaude claude{desktop};
    test::MemoryElement* rowC = nullptr;
    bool wantsSidebarOrder = true;
    ClaudeDesktopIntegrationService service{context, desktop, [this] { return wantsSidebarOrder; }};
    std::vector<ClaudeStateSnapshot> published;
    std::map<UUID, ClaudeActionResult> results;
    std::optional<ClaudeStateSnapshot> told;
    Subscription snapshots = service.onSnapshot().subscribe([this](const auto& one) {
        published.push_back(one);
        told = one;
    });
    Subscription answers = service.onActionResult().subscribe([this](const auto& result) {
        EXPECT_TRUE(results.emplace(result.requestID, result).second);
        told = result.resultingState;
    });
};

TEST_F(Service, PublishesWhatTheWindowShowsAndOnlyWhenItChanges) {
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(order(), "cab");
    EXPECT_EQ(state().selectedSessionID, "local_a");
    EXPECT_EQ(state().selectedModelID, "claude-opus-4-5");
    EXPECT_EQ(state().selectedReasoningEffort, "high");
    EXPECT_EQ(state().selectedPermissionID, "acceptEdits");
    EXPECT_EQ(service.lastTaskMappingDiagnostic(),
              "records=3 sidebarRows=3 usesAccessibility=true ambiguousCount=0 sessionCount=3");

    writeSession("b", "Task b", 99);
    loop.advance(3s);
    EXPECT_EQ(published.size(), 1u);
    EXPECT_EQ(context.eventsNamed(ObservabilityEventName::techniqueCompleted).size(), 1u)
        << "No further search";

    claude.show("/epitaxy");
    loop.advance(1s);
    EXPECT_EQ(state().selectedSessionID, std::nullopt);
    EXPECT_EQ(std::pair(state().sequence, state().mappingRevision), std::pair(2ul, 1ul));
    EXPECT_EQ(context.defaults.value("claude.selectedSessionID"), "local_a");

    wantsSidebarOrder = false;
    desktop.workspace.frontmost.reset();
    loop.advance(1s);
    EXPECT_EQ(order(), "bac");
    EXPECT_EQ(state().mappingRevision, 2u);
    EXPECT_EQ(state().selectedSessionID, "local_b");
    EXPECT_EQ(state().selectedPermissionID, "auto");
}

TEST_F(Service, ReportsWhetherClaudeCanBeUsed) {
    for (const char* version : {"2.0.9", "2.0.10", "1.30.0", ".9"})
        std::filesystem::create_directories(runtimeRoot(context.paths) / version);
    desktop.workspace.installed.front().version = "1.4";
    desktop.accessibility.trusted = false;
    loop.advance(1s);
    EXPECT_EQ(toJson(state().service), R"({"phase":"accessibilityRequired","desktopVersion":"1.4",
                                           "runtimeVersion":"2.0.10","detail":"3 Claude Desktop tasks"})"_json);
    EXPECT_EQ(perform(RespondToApproval{}),
              "accessibilityDenied: Allow VELK Zarn Host to control Claude in Accessibility settings");

    desktop.workspace.quit(claude.process);
    EXPECT_EQ(command("client.focus"), "Brought Claude to the front");
    desktop.workspace.frontmost.reset();
    desktop.workspace.activates = false;
    EXPECT_EQ(command("client.focus"), notAccepted);
    EXPECT_EQ(desktop.workspace.running.size(), 1u);

    desktop.workspace.running.clear();
    desktop.workspace.installed.clear();
    EXPECT_EQ(command("client.focus"), "claudeDesktopMissing: Claude Desktop is not installed");
    loop.advance(1s);
    EXPECT_EQ(state().service.phase, ClaudeServicePhase::unavailable);
}

TEST_F(Service, FollowsTheSidebarsRowsAndSearchesAgainSparingly) {
    desktop.workspace.frontmost.reset();
    rowC->setFrame({0, 60.5, 200, 30});
    loop.advance(1s);
    EXPECT_EQ(order(), "cab") << "Level rows keep the order of the tree";
    rowC->setFrame({0, 61.5, 200, 30});
    loop.advance(1s);
    EXPECT_EQ(order(), "acb");

    rowC->remove();
    loop.advance(1s);
    EXPECT_EQ(order(), "abc");

    claude.sidebar.set("AXTitle", "Hidden");
    desktop.workspace.frontmost = claude.process;
    loop.advance(15s);
    const auto searches = context.eventsNamed(ObservabilityEventName::techniqueCompleted);
    ASSERT_EQ(searches.size(), 3u);
    EXPECT_EQ(searches.back().failureCode->rawValue, "accessibility.search.sidebar.noMatch");
}

TEST_F(Service, FollowsTheSidebarForTheBoardsSixSlotsOnly) {
    for (const auto& [name, activity] : {std::pair("d", 4), {"e", 3}, {"f", 2}, {"h", 0}, {"g", 1}}) {
        writeSession(name, fmt::format("Task {}", name), activity);
        claude.addTask(fmt::format("local_{}", name), fmt::format("Task {}", name));
    }
    loop.advance(1s);
    EXPECT_EQ(order(), "cabdefgh") << "The rest by recency";
}

TEST_F(Service, FindsAnUnfocusedComposerOnlyInTheLowerHalf) {
    claude.composer.remove();
    claude.sidebar.setFrame({0, 0, 200, 300}).addTextArea();
    claude.page.addTextArea();
    claude.show("/epitaxy/local_c");
    loop.advance(1s);
    EXPECT_EQ(state().selectedSessionID, "local_c");
}

TEST_F(Service, UsesTheNumberedShortcutOnlyWhereItIsSureOfTheRow) {
    EXPECT_EQ(perform(ActivateSession{2, "local_b"}), "Opened Task b in Claude");
    EXPECT_EQ(keys(), Strings{"key 20 command to 4001"});
    EXPECT_EQ(state().selectedSessionID, "local_b");

    const auto linkFor = [&](ActivateSession action) {
        loop.advance(1s);
        desktop.workspace.openedURLs.clear();
        perform(action);
        EXPECT_EQ(keys(), Strings());
        EXPECT_EQ(state().selectedSessionID, action.sessionID);
        return desktop.workspace.openedURLs.at(0);
    };
    EXPECT_EQ(linkFor({1, "local_c"}), "claude://claude.ai/epitaxy/local_c") << "The order has changed";
    writeSession("d", "Task a", 0);
    claude.addTask("local_d", "Task a");
    EXPECT_EQ(linkFor({1, "local_a"}), "claude://claude.ai/epitaxy/local_a") << "Two rows read the same";
    wantsSidebarOrder = false;
    EXPECT_EQ(linkFor({1, "local_b"}), "claude://claude.ai/epitaxy/local_b") << "The slots are by recency";

    writeFileAtomically(sessionRoot(context.paths) / "local_odd.json",
                        R"({"sessionId":"../new?x y","cwd":"/","lastActivityAt":0})");
    EXPECT_EQ(linkFor({-1, "../new?x y"}), "claude://claude.ai/epitaxy/..%2Fnew%3Fx%20y");
    EXPECT_EQ(perform(ActivateSessionByID{"local_x"}),
              "staleSessionMapping: Claude's task order changed; refresh and try again");
}

TEST_F(Service, NeverOpensAnotherTaskThanTheOneAskedFor) {
    // A row that appeared after the sidebar was read: the shortcut opens it, so the link has to follow.
    claude.addTask("local_x", "Chat about lunch", 0);
    EXPECT_EQ(perform(ActivateSession{0, "local_c"}), "Opened Task c in Claude");
    EXPECT_EQ(keys(), Strings{"key 18 command to 4001"});
    EXPECT_EQ(desktop.workspace.openedURLs, Strings{"claude://claude.ai/epitaxy/local_c"});
    EXPECT_EQ(state().selectedSessionID, "local_c");

    // Read again, the sidebar says that no row is where the slots count it.
    writeSession("d", "Task d", 0);
    claude.addTask("local_d", "Task d");
    loop.advance(1s);
    EXPECT_EQ(order(), "cabd");
    desktop.workspace.openedURLs.clear();
    EXPECT_EQ(perform(ActivateSession{1, "local_a"}), "Opened Task a in Claude");
    EXPECT_EQ(keys(), Strings());
    EXPECT_EQ(desktop.workspace.openedURLs, Strings{"claude://claude.ai/epitaxy/local_a"});
}

TEST_F(Service, PostsNoNumberForTheTaskOnShow) {
    // Claude takes a key a little later, so right after one the window still shows the task it showed.
    std::vector<Timer> pending;
    desktop.input.onKey = [&, handle = desktop.input.onKey](const test::FakeInput::Key& key) {
        pending.push_back(loop.after(20ms, [handle, key] { handle(key); }));
    };
    claude.addTask("local_x", "Chat about lunch", 0);
    EXPECT_EQ(perform(ActivateSession{1, "local_a"}), "Opened Task a in Claude");
    EXPECT_EQ(keys(), Strings());
    loop.advance(1s);
    EXPECT_EQ(state().selectedSessionID, "local_a");

    EXPECT_EQ(perform(ActivateSession{2, "local_b"}), "Opened Task b in Claude");
    EXPECT_EQ(keys(), Strings{"key 20 command to 4001"});
    EXPECT_EQ(desktop.workspace.openedURLs, Strings{"claude://claude.ai/epitaxy/local_b"});
    loop.advance(1s);
    EXPECT_EQ(state().selectedSessionID, "local_b");
}

TEST_F(Service, TrustsTheTaskOnShowOnlyOnceNoKeyIsOnItsWay) {
    std::vector<Timer> pending;
    desktop.input.onKey = [&, handle = desktop.input.onKey](const test::FakeInput::Key& key) {
        pending.push_back(loop.after(20ms, [handle, key] { handle(key); }));
    };
    for (const ClaudeAction& earlier : {ClaudeAction(ActivateSession{0, "local_c"}),
                                        ClaudeAction(InvokeDesktopCommand{"navigateForward"})}) {
        claude.show("/epitaxy/local_a");
        loop.advance(1s);
        desktop.input.events.clear();
        send(earlier);
        ASSERT_TRUE(loop.runUntil([&] { return !keys().empty(); }));
        EXPECT_EQ(outcome(send(ActivateSession{1, "local_a"})), "Opened Task a in Claude");
        loop.advance(2s);
        EXPECT_EQ(state().selectedSessionID, "local_a");
    }
}

TEST_F(Service, TrustsTheTaskOnShowOnlyOnceNoLinkIsOnItsWay) {
    // Claude takes a link later still than a key.
    std::vector<Timer> pending;
    desktop.workspace.onURL = [&, handle = desktop.workspace.onURL](const std::string& url) {
        pending.push_back(loop.after(300ms, [handle, url] { handle(url); }));
    };
    EXPECT_EQ(perform(ActivateSessionByID{"local_c"}), "Opened Task c in Claude");
    EXPECT_EQ(perform(ActivateSession{1, "local_a"}), "Opened Task a in Claude");
    EXPECT_EQ(keys(), Strings{"key 19 command to 4001"});
    loop.advance(2s);
    EXPECT_EQ(state().selectedSessionID, "local_a");

    EXPECT_EQ(perform(ActivateSessionByID{"local_b"}), "Opened Task b in Claude");
    loop.advance(1s);
    EXPECT_EQ(perform(ActivateSession{2, "local_b"}), "Opened Task b in Claude");
    EXPECT_EQ(keys(), Strings()) << "The link has been seen followed";
}

TEST_F(Service, ASwitchSeenDoneDoesNotVouchForAKeyPostedAfterIt) {
    std::vector<Timer> pending;
    desktop.input.onKey = [&, handle = desktop.input.onKey](const test::FakeInput::Key& key) {
        pending.push_back(loop.after(20ms, [handle, key] { handle(key); }));
    };
    claude.show("/epitaxy/local_c");
    loop.advance(1s);
    const UUID first = send(ActivateSession{1, "local_a"});
    loop.advance(40ms);
    // Posted once Claude shows a, and taken only after the first switch has been seen done.
    send(InvokeDesktopCommand{"navigateForward"});
    loop.advance(12ms);
    EXPECT_EQ(outcome(first), "Opened Task a in Claude");
    EXPECT_EQ(outcome(send(ActivateSession{1, "local_a"})), "Opened Task a in Claude");
    loop.advance(2s);
    EXPECT_EQ(state().selectedSessionID, "local_a");
}

TEST_F(Service, LetsTheNewestActivationWinAndClearsItsUnreadMark) {
    writeFileAtomically(hookEventFolder(context.paths) / "event.json",
                        R"({"hook_event_name":"Stop","session_id":"cli-c"})");
    ASSERT_TRUE(
        loop.waitUntil([&] { return state().sessions[0].phase == ClaudeSessionPhase::completedUnread; }));

    const UUID older = send(ActivateSessionByID{"local_b"});
    EXPECT_EQ(perform(ActivateSessionByID{"local_c"}), "Opened Task c in Claude");
    EXPECT_EQ(outcome(older), superseded);
    EXPECT_EQ(desktop.workspace.openedURLs.size(), 1u);
    EXPECT_EQ(state().sessions[0].phase, ClaudeSessionPhase::idle);
    EXPECT_EQ(context.defaults.value("claude.selectedSessionID"), "local_c");
}

TEST_F(Service, PublishesAndStoresTheSameSelectionWhileTheWindowIsSlowToFollow) {
    const auto follows = std::exchange(desktop.workspace.onURL, nullptr);
    const UUID id = send(ActivateSessionByID{"local_b"});
    EXPECT_EQ(outcome(id), "Opened Task b in Claude");
    EXPECT_EQ(results[id].resultingState->selectedSessionID, "local_b");
    EXPECT_EQ(state().selectedSessionID, "local_b");
    EXPECT_EQ(context.defaults.value("claude.selectedSessionID"), "local_b");

    loop.advance(1s);
    EXPECT_EQ(state().selectedSessionID, "local_a") << "It never followed";
    EXPECT_EQ(context.defaults.value("claude.selectedSessionID"), "local_a");
    follows("claude://claude.ai/epitaxy/local_b");
    loop.advance(1s);
    EXPECT_EQ(state().selectedSessionID, "local_b");
}

TEST_F(Service, RunsTheDesktopCommands) {
    const struct {
        ClaudeAction action;
        std::string outcome;
        Strings keys;
    } steps[] = {
        {InvokeDesktopCommand{"navigateForward"}, "Next Claude task", {"key 48 control to 4001"}},
        {InvokeDesktopCommand{"navigateForward"}, notAccepted, {"key 48 control to 4001"}},
        {InvokeDesktopCommand{"navigateBack"}, "Previous Claude task", {"key 48 control shift to 4001"}},
        {InvokeDesktopCommand{"toggleSidebar"}, "Sidebar hidden"},
        {InvokeDesktopCommand{"toggleSidebar"}, "Sidebar shown"},
        {InvokeDesktopCommand{"ToggleSidebar"},
         "composerNavigationUnavailable: That Claude composer control is unavailable"},
        {OpenNewTask{}, "Opened a new Claude task"},
        {SubmitComposer{}, "Sent Claude's visible composer", {"key 36 to 4001"}},
        {RespondToApproval{{}, ClaudeApprovalDecision::approve},
         "Approved Claude's request",
         {"key 36 command to 4001"}},
        {RespondToApproval{{}, ClaudeApprovalDecision::decline},
         "Declined Claude's request",
         {"key 53 to 4001"}},
        {UpdatePermissions{"accept_edits"},
         "sessionSettingsUnavailable: Claude's session settings are unavailable"},
        {RequestTaskPreview{"local_a"}, "messagePreviewUnavailable: Claude's latest response is unavailable"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(perform(step.action), step.outcome);
        EXPECT_EQ(keys(), step.keys) << step.outcome;
    }
}

TEST_F(Service, ChoosesAModelOrAnEffortWithTwoRequests) {
    EXPECT_EQ(perform(ActivateComposerControl{"model", "Haiku 4.5"}), "Model");
    EXPECT_EQ(toJson(state().composerNavigation), R"({"targetID":"model","title":"Model","isMenuOpen":true,
        "targetCount":3,"optionTitles":["Opus 4.5","Sonnet 4.5","Haiku 4.5"]})"_json);
    EXPECT_EQ(perform(NavigateComposer{-1}), "Haiku 4.5");
    EXPECT_EQ(perform(NavigateComposer{std::numeric_limits<std::int64_t>::max()}), "Opus 4.5");
    EXPECT_EQ(perform(ActivateComposerControl{"model", " sonnet  4.5"}), "Sonnet 4.5");
    EXPECT_EQ(state().selectedModelID, "claude-sonnet-4-5");
    EXPECT_FALSE(state().composerNavigation->isMenuOpen);

    perform(ActivateComposerControl{"reasoning"});
    EXPECT_EQ(perform(ActivateComposerControl{"reasoning", "Turbo"}), notAccepted);
    EXPECT_EQ(perform(ActivateComposerControl{"reasoning", "Low"}), "Low");
    EXPECT_EQ(state().selectedReasoningEffort, "low");

    claude.appliesChoices = false;
    perform(ActivateComposerControl{"model"});
    EXPECT_EQ(perform(ActivateComposerControl{"model", "Opus 4.5"}), notAccepted);
    perform(ActivateComposerControl{"model"});
    claude.show("/epitaxy/local_b");
    EXPECT_EQ(perform(ActivateComposerControl{"model", "Opus 4.5"}),
              "sessionUnavailable: Claude Desktop could not open that session");
    EXPECT_EQ(perform(CancelComposerControl{}), "Model");
    EXPECT_EQ(keys(), Strings()) << "With nothing open, Escape would decline a request";
}

TEST_F(Service, OpensAMenuAgainAfterTheSidebarToggleHasClosedIt) {
    perform(ActivateComposerControl{"model"});
    command("toggleSidebar");
    ASSERT_FALSE(claude.isMenuOpen());
    EXPECT_EQ(perform(ActivateComposerControl{"model", "Haiku 4.5"}), "Model");
    EXPECT_TRUE(claude.isMenuOpen());
}

TEST_F(Service, OpensAMenuAgainThatClaudeHasClosed) {
    perform(ActivateComposerControl{"model"});
    claude.closeMenu();
    EXPECT_EQ(perform(NavigateComposer{1}),
              "composerNavigationUnavailable: Claude's live composer menu is unavailable");
    EXPECT_EQ(perform(ActivateComposerControl{"model", "Haiku 4.5"}), "Model");
    EXPECT_EQ(perform(ActivateComposerControl{"model", "Haiku 4.5"}), "Haiku 4.5");
    EXPECT_EQ(state().selectedModelID, "claude-haiku-4-5");

    perform(ActivateComposerControl{"reasoning"});
    claude.closeMenu();
    EXPECT_EQ(perform(CancelComposerControl{}), "Reasoning");
    EXPECT_EQ(keys(), Strings());
}

TEST_F(Service, PostsEscapeOnlyWhereAMenuIsOpen) {
    // With nothing open, Claude takes Escape for declining the request that it shows.
    claude.isAwaitingApproval = true;
    const std::pair<ClaudeAction, Strings> steps[] = {
        {UpdatePermissions{"plan"}, {"key 46 command shift to 4001"}},
        {InvokeDesktopCommand{"composer.togglePlanMode"}, {"key 46 command shift to 4001"}},
        {InvokeDesktopCommand{"toggleSidebar"}, {}},
        {ActivateComposerControl{"model"}, {"key 34 command shift to 4001"}},
        {ActivateComposerControl{"reasoning"}, {"key 53 to 4001", "key 14 command shift to 4001"}},
        {CancelComposerControl{}, {"key 53 to 4001"}},
        {UpdateFastMode{}, {"key 34 command shift to 4001"}},
    };
    for (const auto& [action, keys] : steps) {
        perform(action);
        EXPECT_EQ(this->keys(), keys);
        EXPECT_TRUE(claude.isAwaitingApproval);
    }

    // A failed toggle or choice closes the menu that it opened, which would take the next Return.
    claude.offersFast = false;
    EXPECT_EQ(perform(UpdateFastMode{}),
              "desktopControlFailed: Claude's Fast mode toggle could not be activated");
    EXPECT_EQ(keys(), (Strings{"key 34 command shift to 4001", "key 53 to 4001"}));
    EXPECT_FALSE(claude.isMenuOpen());
    claude.ignoresChoices = true;
    EXPECT_EQ(perform(UpdatePermissions{"plan"}), notAccepted);
    EXPECT_EQ(keys(), (Strings{"key 46 command shift to 4001", "key 53 to 4001"}));
    EXPECT_FALSE(claude.isMenuOpen());

    // A decline has to reach the request, not a menu in front of it.
    perform(ActivateComposerControl{"model"});
    EXPECT_EQ(perform(RespondToApproval{{}, ClaudeApprovalDecision::decline}), "Declined Claude's request");
    EXPECT_EQ(keys(), (Strings{"key 53 to 4001", "key 53 to 4001"}));
    EXPECT_FALSE(claude.isAwaitingApproval);
}

TEST_F(Service, StepsTheEffortSliderWithinBounds) {
    claude.hasEffortSlider = true;
    EXPECT_EQ(perform(ActivateComposerControl{"reasoning"}), "Effort: Level 2");
    EXPECT_EQ(perform(NavigateComposer{3}), "Effort: Level 5");
    EXPECT_EQ(perform(NavigateComposer{std::numeric_limits<std::int64_t>::min()}), "Effort: Level -15");
    EXPECT_EQ(perform(ActivateComposerControl{"reasoning"}), "Effort: Level -15");
    EXPECT_FALSE(claude.isMenuOpen());
    EXPECT_EQ(perform(NavigateComposer{1}),
              "composerNavigationUnavailable: Claude's live composer menu is unavailable");
}

TEST_F(Service, ReturnsFromPlanModeToTheModeBeforeEvenAfterAFailure) {
    EXPECT_EQ(command("composer.togglePlanMode"), "Permissions: Plan");
    EXPECT_EQ(state().selectedPermissionID, "plan");
    claude.appliesChoices = false;
    EXPECT_EQ(command("composer.togglePlanMode"), notAccepted);
    claude.appliesChoices = true;
    EXPECT_EQ(command("composer.togglePlanMode"), "Permissions: Accept edits");

    EXPECT_EQ(perform(UpdatePermissions{"plan"}), "Permissions: Plan");
    EXPECT_EQ(command("composer.togglePlanMode"), "Permissions: Manual");
    EXPECT_EQ(state().selectedPermissionID, "default");
    EXPECT_EQ(perform(UpdatePermissions{"bypassPermissions"}), notAccepted);
}

TEST_F(Service, ReturnsFromPlanModeOnlyToAModeThatTheMenuOffers) {
    writeSession("a", "Task a", 'z' - 'a', "dontAsk");
    claude.permission.set("AXTitle", "Don't ask");
    loop.advance(1s);
    ASSERT_EQ(state().selectedPermissionID, "dontAsk");
    EXPECT_EQ(command("composer.togglePlanMode"), "Permissions: Plan");

    EXPECT_EQ(command("composer.togglePlanMode"),
              "sessionSettingsUnavailable: Claude's session settings are unavailable");
    EXPECT_EQ(keys(), Strings());
    EXPECT_EQ(command("composer.togglePlanMode"), "Permissions: Manual");
}

TEST_F(Service, AnswersAChosenPermissionModeWithoutPublishingIt) {
    // With every mode used here already in the catalog, the refresh after each action finds nothing new: the
    // answer alone carries the chosen mode, and must not pass for a newer state.
    writeSession("b", "Task b", 'z' - 'b', "plan");
    writeSession("c", "Task c", 'z' - 'c', "acceptEdits");
    loop.advance(1s);
    const auto told = published.size();
    const auto sequence = state().sequence;

    const std::pair<ClaudeAction, std::string> steps[] = {
        {InvokeDesktopCommand{"composer.togglePlanMode"}, "plan"},
        {UpdatePermissions{"acceptEdits"}, "acceptEdits"},
    };
    for (const auto& [action, mode] : steps) {
        const UUID id = send(action);
        ASSERT_NE(outcome(id), "no answer");
        const auto& resulting = results[id].resultingState;
        ASSERT_TRUE(resulting);
        EXPECT_EQ(resulting->selectedPermissionID, mode);
        EXPECT_EQ(resulting->sequence, sequence) << mode;
    }
    EXPECT_EQ(published.size(), told);
}

TEST_F(Service, ChangesTheSelectionAndTheComposerNavigationInPlace) {
    const auto told = published.size();
    const auto sequence = state().sequence;
    for (const ClaudeAction& action :
         {ClaudeAction(ActivateSessionByID{"local_b"}), ClaudeAction(ActivateComposerControl{"model"})}) {
        const UUID id = send(action);
        ASSERT_NE(outcome(id), "no answer");
        EXPECT_EQ(results[id].resultingState->sequence, sequence);
    }
    EXPECT_EQ(state().selectedSessionID, "local_b");
    EXPECT_EQ(state().composerNavigation->targetID, "model");
    EXPECT_EQ(published.size(), told);
}

TEST_F(Service, TogglesFastModeOrSaysWhyNot) {
    claude.hasUsageCredits = false;
    EXPECT_EQ(perform(UpdateFastMode{}), "desktopControlFailed: Claude Fast mode requires usage credits");
    EXPECT_FALSE(claude.isMenuOpen());

    claude.hasUsageCredits = true;
    EXPECT_EQ(perform(UpdateFastMode{}), "Toggled Claude Fast mode");
    EXPECT_TRUE(state().isFastModeEnabled);

    claude.appliesChoices = false;
    perform(ActivateComposerControl{"model"});
    EXPECT_EQ(perform(ActivateComposerControl{"model", "Opus 4.5"}), "Opus 4.5")
        << "Shown as \"Opus 4.5 Fast\"";
}

TEST_F(Service, PostsEscapeOnlyToEndAVoiceChatThatHasStarted) {
    claude.offersVoice = false;
    const UUID first = send(InvokeDesktopCommand{"realtimeVoice"});
    EXPECT_EQ(command("realtimeVoice"), "desktopControlFailed: Claude voice chat is already starting");
    EXPECT_EQ(outcome(first), "desktopControlFailed: Claude did not expose a normal Chat with Voice mode");

    claude.offersVoice = true;
    EXPECT_EQ(command("realtimeVoice"), "Toggled Claude voice chat");
    EXPECT_EQ(keys(), Strings());
    EXPECT_TRUE(claude.isTalking);
    const auto search = context.eventsNamed(ObservabilityEventName::techniqueCompleted).back();
    EXPECT_EQ(search.accessibilityMetrics->selectorID.rawValue, "voice.start");
    EXPECT_EQ(search.accessibilityMetrics->attempts, 2);
    EXPECT_TRUE(results.contains(search.trace.value().traceID));

    EXPECT_EQ(command("realtimeVoice"), "Toggled Claude voice chat");
    EXPECT_FALSE(claude.isTalking);
}

TEST_F(Service, AnswersEveryActionWhenStoppedAndCanStartAgain) {
    claude.appliesChoices = false;
    const UUID running = send(UpdatePermissions{"plan"});
    const UUID waiting = send(SubmitComposer{});
    loop.advance(10ms);
    service.stop();
    EXPECT_EQ(outcome(running), superseded);
    EXPECT_EQ(outcome(waiting), superseded);

    claude.show("/epitaxy/local_b");
    loop.advance(5s);
    EXPECT_EQ(keys(), Strings{"key 46 command shift to 4001"});
    EXPECT_EQ(published.size(), 1u);
    service.start();
    loop.drain();
    EXPECT_EQ(state().selectedSessionID, "local_b");
}

TEST_F(Service, DictatesOnlyIntoTheComposerThatWasFrozen) {
    const auto failureOf = [&](Task<> step) {
        const auto error = test::thrownBy<DictationActionError>([&] { loop.run(std::move(step)); });
        return error ? rawValue(error->code()) : "none";
    };
    const UUID earlier = send(UpdatePermissions{"plan"});
    const auto target = loop.run(service.freezeDictationTarget({}));
    EXPECT_TRUE(results.contains(earlier));
    const auto& frozen = dynamic_cast<const ClaudeDictationTarget&>(*target);
    EXPECT_EQ(std::pair(frozen.title(), frozen.mappingRevision()), std::pair(std::string("Task a"), 1ul));
    claude.show("/epitaxy");
    EXPECT_EQ(
        dynamic_cast<const ClaudeDictationTarget&>(*loop.run(service.freezeDictationTarget({}))).title(),
        "New Claude task");
    claude.show("/epitaxy/local_a");

    desktop.input.events.clear();
    desktop.pasteboard.copy("mine");
    std::optional<std::string> pasted;
    desktop.input.onKey = [&](const auto&) { pasted = desktop.pasteboard.text(); };
    EXPECT_EQ(failureOf(target->prepare(" \n", {})), "noPendingTranscript");
    claude.show("/epitaxy/local_b");
    EXPECT_EQ(failureOf(target->prepare("Ship it", {})), "targetChanged");
    claude.show("/epitaxy/local_a");
    EXPECT_EQ(loop.run(dynamic_cast<ClaudeDictationTarget&>(*target).prepareTranscript(" Ship it\n")),
              (ClaudeTranscriptPreparation{"Ship it", true}));
    EXPECT_EQ(pasted, "Ship it");
    EXPECT_EQ(desktop.pasteboard.text(), "mine");

    claude.show("/epitaxy/local_b");
    EXPECT_EQ(failureOf(target->deliver("Ship it", {})), "targetChanged");
    claude.show("/epitaxy/local_a");
    EXPECT_EQ(failureOf(target->deliver("Ship it", {})), "none");
    desktop.workspace.frontmost.reset();
    EXPECT_EQ(failureOf(target->deliver("Ship it", {})), "composerUnavailable");
    EXPECT_EQ(keys(), (Strings{"key 9 command to 4001", "key 36 to 4001"}));

    // Brought to the front first, the bridge pastes where it would have refused.
    desktop.input.events.clear();
    ClaudeDesktopAccessibilityBridge bridge(context, desktop);
    EXPECT_EQ(loop.run(bridge.composer.placeTranscript("Again", true)),
              (ClaudeTranscriptPreparation{"Again", true}));
    EXPECT_EQ(keys(), (Strings{"key 9 command to 4001"}));
}

TEST_F(Service, PastesATranscriptOnlyWhileItsTaskIsOnShow) {
    const auto target = loop.run(service.freezeDictationTarget({}));
    desktop.pasteboard.copy("mine");
    desktop.pasteboard.captureTime = 500ms;
    const Timer switched = loop.after(100ms, [&] { claude.show("/epitaxy/local_b"); });
    desktop.input.events.clear();
    const auto error =
        test::thrownBy<DictationActionError>([&] { loop.run(target->prepare("Ship it", {})); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), DictationActionFailure::targetChanged);
    EXPECT_EQ(keys(), Strings());
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
}

TEST_F(Service, PostsNoReturnForADeliveryStoppedAsItsRefreshPublishes) {
    const auto target = loop.run(service.freezeDictationTarget({}));
    TaskScope scope(loop);
    TaskHandle delivery;
    const Subscription stopping = service.onSnapshot().subscribe([&](const auto&) { delivery.cancel(); });
    writeSession("b", "Task b, renamed", 'z' - 'b');
    desktop.input.events.clear();
    delivery = scope.spawn(target->deliver("Ship it", {}));
    loop.advance(1s);
    EXPECT_EQ(findBy(state().sessions, &ClaudeSessionDescriptor::id, "local_b")->title, "Task b, renamed");
    EXPECT_EQ(keys(), Strings());
}

TEST_F(Service, PostsNoDictatedReturnIntoAMenuThatAnotherControllerOpens) {
    const auto target = loop.run(service.freezeDictationTarget({}));
    loop.run(target->prepare("Ship it", {}));
    claude.fillsMenusLate = true;
    desktop.input.events.clear();
    const UUID opening = send(ActivateComposerControl{"permissions"});
    const Timer filled = loop.after(100ms, [&] { claude.fillMenu(); });
    TaskScope scope(loop);
    std::string delivery = "under way";
    scope.spawn([&]() -> Task<> {
        try {
            co_await target->deliver("Ship it", {});
            delivery = "sent";
        } catch (const DictationActionError& error) {
            delivery = rawValue(error.code());
        }
    });
    EXPECT_EQ(outcome(opening), "Permissions");
    ASSERT_TRUE(loop.runUntil([&] { return delivery != "under way"; }));
    EXPECT_EQ(delivery, "composerUnavailable");
    EXPECT_EQ(keys(), Strings{"key 46 command shift to 4001"});
    EXPECT_TRUE(claude.isMenuOpen());
    const std::string title[] = {"AXTitle"};
    EXPECT_EQ(claude.permission.read(title).at(0), AccessibilityValue(std::string("Accept edits")));
}

TEST_F(Service, AStopClosesTheMenuThatItsActionOpened) {
    // Left open, the menu would take the user's next Return.
    claude.fillsMenusLate = true;
    const std::pair<ClaudeAction, Strings> steps[] = {
        {ActivateComposerControl{"permissions"}, {"key 46 command shift to 4001", "key 53 to 4001"}},
        {UpdatePermissions{"plan"}, {"key 46 command shift to 4001", "key 53 to 4001"}},
        {ActivateComposerControl{"reasoning"}, {"key 14 command shift to 4001", "key 53 to 4001"}},
        {UpdateFastMode{}, {"key 34 command shift to 4001", "key 53 to 4001"}},
    };
    for (const auto& [action, keys] : steps) {
        desktop.input.events.clear();
        const UUID stopped = send(action);
        loop.advance(60ms);
        ASSERT_TRUE(claude.isMenuOpen());
        service.stop();
        EXPECT_EQ(outcome(stopped), superseded);
        EXPECT_EQ(this->keys(), keys);
        EXPECT_FALSE(claude.isMenuOpen());
        service.start();
        loop.drain();
    }
}

TEST_F(Service, SubmitsAnExpectedComposerOnlyWhenItHoldsText) {
    ClaudeDesktopAccessibilityBridge bridge(context, desktop);
    const auto submit = [&](const char* sessionID, std::string value) {
        claude.composer.set("AXValue", value);
        std::string sent;
        const std::string failure = test::failureOf(
            [&] { sent = loop.run(bridge.composer.submitVisibleComposer(ClaudeComposerTarget{sessionID})); });
        return sent.empty() ? failure : sent;
    };
    const std::string unavailable = "Claude's visible composer could not be found";
    claude.composer.makeSettable("AXFocused").set("AXPlaceholderValue", "Reply ");

    EXPECT_EQ(submit("local_b", "Hello"), "Claude Desktop could not open that session");
    EXPECT_EQ(submit("local_a", "REPLY\n"), unavailable);
    EXPECT_EQ(submit("local_a", "Reply\nHello"), "Hello");
    EXPECT_EQ(submit("local_a", "\n Hello\n"), " Hello");
    claude.send.set("AXEnabled", false);
    EXPECT_EQ(submit("local_a", "Hello"), unavailable);
    EXPECT_EQ(keys().size(), 2u);
}

TEST(MenuOptions, CutsLongTitlesAndKeepsEachOnce) {
    test::ManualLoop loop;
    test::FakeDesktop desktop{loop};
    test::MemoryElement& menu = desktop.accessibility.application(1).add("AXMenu");
    const std::string name = "Opus " + std::string(5000, 'x');
    for (const std::string& title : {name + " 1", name + " 2", std::string("Haiku 4.5 3")})
        menu.add("AXMenuItem", title).on("AXPress");
    const MenuOptions options = menuOptionsFromRoots({menu.element()});
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].title, name.substr(0, TaskTextLimits::maximumTitleCharacters));
    EXPECT_EQ(options[1].title, "Haiku 4.5");
    EXPECT_EQ(menuTitles(menu.element(), desktop.accessibility.application(1).element()),
              (Strings{name.substr(0, TaskTextLimits::maximumTitleCharacters), "Haiku 4.5"}));
}

/// Work off the main thread waits until the test lets it run, as behind a frozen Claude.
class HeldWork final : public test::ManualLoopWithBackground {
public:
    using ManualLoopWithBackground::ManualLoopWithBackground;
    void runInBackground(Callback work) override { held.push_back(std::move(work)); }

    std::vector<Callback> held;
};

TEST(ClaudeWindowJobs, AJobWhoseTaskStopsBeforeItsTurnDoesNothingUnlessShielded) {
    test::TestContext<> context;
    HeldWork held(context.loop);
    test::FakeDesktop desktop{context.loop};
    ClaudeApplication claude(
        {held, context.defaults, context.observability, context.info, context.paths, context.children},
        desktop);
    TaskScope tasks(held);
    Strings ran;
    const auto spawn = [&](std::string name, bool isShielded) {
        return tasks.spawn([&claude, &ran, name, isShielded]() -> Task<> {
            std::optional<this_task::CancellationShield> shield;
            if (isShielded)
                shield.emplace();
            co_await claude.withWindow([&ran, name](ClaudeWindow&) {
                ran.push_back(name);
                return true;
            });
        });
    };
    const TaskHandle stopped = spawn("stopped", false);
    const TaskHandle shielded = spawn("shielded", true);
    spawn("kept", false);
    context.loop.drain();
    ASSERT_FALSE(held.held.empty());
    stopped.cancel();
    shielded.cancel();
    while (!held.held.empty()) {
        for (auto& work : std::exchange(held.held, {}))
            work();
        context.loop.drain();
    }
    EXPECT_EQ(ran, (Strings{"shielded", "kept"}));
}

} // namespace
} // namespace velk::claude
