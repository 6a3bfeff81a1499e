#include "VELK_Zarn_Host/clients/codex/client_mapping.hpp"
#include "domain/dictation/dictation_action.hpp"
#include "service_fixture.hpp"

namespace velk::test {
namespace {

using namespace codex_action;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
constexpr auto approve = CodexApprovalDecision::approve;
constexpr auto decline = CodexApprovalDecision::decline;

struct CodexActions : CodexServiceFixture {
    CodexActions() { start(); }

    void show(std::string_view conversation) {
        chatGPT.load("a", Json::parse(conversation));
        loop.drain();
    }
};

TEST_F(CodexActions, NavigationOpensLinksAndRows) {
    EXPECT_EQ(perform(ActivateAgentSlot{1, "b", 0}),
              "staleAgentMapping: Acrylic slot order changed; try again");
    EXPECT_THAT(perform(ActivateAgentSlot{-1, "b", 1}), StartsWith("staleAgentMapping"));
    EXPECT_EQ(perform(ActivateAgentSlot{1, "b", 1}), "Opened Beta");
    EXPECT_EQ(perform(ActivateThread{"../settings?x#y"}), "Opened Codex task");
    EXPECT_THAT(perform(ActivateThread{".."}), StartsWith("threadUnavailable"));
    EXPECT_THAT(perform(ActivateThread{"new"}), StartsWith("threadUnavailable"));
    EXPECT_EQ(state().selectedThreadID, "b");
    EXPECT_EQ(perform(OpenNewTask{}), "New task ready");
    EXPECT_THAT(
        desktop.workspace.openedURLs,
        ElementsAre("codex://threads/b", "codex://threads/..%2Fsettings%3Fx%23y", "codex://threads/new"));

    EXPECT_EQ(perform(ActivateVisibleSlot{0}), "Opened Alpha");
    EXPECT_EQ(perform(ActivateVisibleSlot{5}), "Opened Codex slot 6");
    EXPECT_THAT(perform(ActivateVisibleSlot{6}), StartsWith("threadUnavailable"));
    EXPECT_THAT(desktop.input.events, ElementsAre("key 18 command to 4001", "key 22 command to 4001"));

    desktop.workspace.acceptsURLs = false;
    EXPECT_EQ(perform(OpenNewTask{}), "chatGPTMissing: ChatGPT could not be opened");
    settle();
    EXPECT_EQ(state().selectedThreadID, "a");
}

TEST_F(CodexActions, ANavigationOvertakesButLaterActionsWaitAndNoOldTranscriptArrives) {
    perform(StartDictation{});
    results.clear();
    begin(StopDictation{});
    loop.advance(100ms);
    begin(ActivateThread{"b"});
    begin(StartDictation{});
    loop.advance(2s);
    EXPECT_THAT(results, ElementsAre("Opened Beta", StartsWith("threadUnavailable"),
                                     "Listening on selected microphone"));
    EXPECT_THAT(desktop.input.events, IsEmpty());
}

TEST_F(CodexActions, ANavigationStopsAPasteThatIsStillSavingThePasteboard) {
    desktop.pasteboard.captureTime = 500ms;
    perform(StartDictation{});
    std::optional<DictationActionFailure> stopped;
    TaskScope scope(loop);
    scope.spawn([&]() -> Task<> {
        try {
            co_await service->stopDictation({});
        } catch (const DictationActionError& error) {
            stopped = error.code();
        }
    });
    loop.advance(1200ms);
    perform(ActivateThread{"b"});
    loop.advance(2s);
    EXPECT_THAT(desktop.input.events, IsEmpty());
    EXPECT_EQ(stopped, DictationActionFailure::targetChanged);
}

TEST_F(CodexActions, AServiceStopEndsAPasteAndAPasteThatWentThroughIsNotRepeated) {
    desktop.pasteboard.captureTime = 500ms;
    // Stopped while the pasteboard is being saved, then just after Command+V.
    for (const auto [stopAfter, pastedBeforeStop] : {std::pair{1200ms, false}, std::pair{1600ms, true}}) {
        perform(StartDictation{});
        desktop.input.events.clear();
        begin(StopDictation{});
        loop.advance(stopAfter);
        service->stop();
        loop.advance(2s);
        EXPECT_EQ(!desktop.input.events.empty(), pastedBeforeStop);
        start();
        EXPECT_EQ(perform(SendPendingDictation{}), "Send requested in the visible Codex composer");
        EXPECT_THAT(desktop.input.events, ElementsAre("key 9 command to 4001", "key 36 to 4001"));
        perform(CancelDictation{});
    }
}

TEST_F(CodexActions, NothingReachesCodexAfterAStopInTheTurnInWhichAPasteGoesOn) {
    const std::string superseded = "timeout: Superseded by a newer task selection";
    // Stops the service at the call of this count.
    const auto stopAt = [this](int change) {
        return [this, change, count = 0]() mutable {
            if (++count == change)
                service->stop();
        };
    };
    // The pasteboard saved as the service stops: no Command-V.
    desktop.pasteboard.onCaptured = stopAt(1);
    perform(StartDictation{});
    desktop.input.events.clear();
    EXPECT_EQ(perform(StopDictation{}), superseded);
    EXPECT_THAT(desktop.input.events, IsEmpty());
    desktop.pasteboard.onCaptured = nullptr;
    start();

    // The paste of the pending transcript done as the service stops, where the user's copy is put back after
    // the write: no Return.
    desktop.pasteboard.onRestored = stopAt(2);
    desktop.input.events.clear();
    EXPECT_EQ(perform(SendPendingDictation{}), superseded);
    EXPECT_THAT(desktop.input.events, ElementsAre("key 9 command to 4001"));
    desktop.pasteboard.onRestored = nullptr;
    perform(CancelDictation{});
    start();

    // The transcript ready as the service stops: no paste begins.
    const Subscription stopping =
        engine.onStateChange().subscribe([stop = stopAt(1)](const auto& changed) mutable {
            if (changed.phase == TranscriptionPhase::ready)
                stop();
        });
    perform(StartDictation{});
    desktop.input.events.clear();
    EXPECT_EQ(perform(StopDictation{}), superseded);
    loop.advance(2s);
    EXPECT_THAT(desktop.input.events, IsEmpty());
}

TEST_F(CodexActions, ActionsLeaveTheDictationOfAnotherClientAlone) {
    const std::pair<TranscriptionPhase, std::optional<std::string>> dictations[] = {
        {TranscriptionPhase::recording, {}},
        {TranscriptionPhase::processing, {}},
        {TranscriptionPhase::ready, "for Claude"}};
    for (const auto& [phase, text] : dictations) {
        engine.enter(phase, text);
        EXPECT_EQ(perform(ActivateThread{"b"}), "Opened Beta");
        EXPECT_EQ(perform(OpenNewTask{}), "New task ready");
        EXPECT_EQ(perform(CancelDictation{}), "Dictation cancelled");
        EXPECT_THAT(perform(StopDictation{}), StartsWith("threadUnavailable"));
        EXPECT_EQ(engine.state().phase, phase);
        EXPECT_EQ(engine.state().pendingText, text);
    }
}

TEST_F(CodexActions, DictationIsPastedSentAndEndedByTheTaskRunning) {
    home.addTask("a", "Alpha");
    std::optional<std::string> pasted;
    desktop.input.onKey = [&](const auto&) { pasted = desktop.pasteboard.text(); };
    desktop.pasteboard.copy("mine");
    desktop.workspace.startInFront("org.example.other");

    EXPECT_EQ(perform(StartIPhoneDictation{}), "Listening on VELK Zarn");
    EXPECT_EQ(perform(StartDictation{}), "transcriptionUnavailable: A dictation is already in progress");
    EXPECT_EQ(perform(FinishIPhoneDictation{}), "Transcript ready in the visible Codex composer");
    EXPECT_EQ(pasted, "hello");
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
    EXPECT_FALSE(service->dictationTargetMatchesCurrent("b"));

    EXPECT_EQ(perform(SendPendingDictation{}), "Send requested in the visible Codex composer");
    EXPECT_THAT(desktop.input.events, ElementsAre("key 9 command to 4001", "key 36 to 4001"));
    settle();
    EXPECT_EQ(state().transcription.phase, TranscriptionPhase::ready);
    home.appendEvent("a", R"({"type":"task_started"})");
    loop.drain();
    EXPECT_EQ(state().transcription.phase, TranscriptionPhase::idle);
}

TEST_F(CodexActions, ATranscriptThatCannotBePastedStaysPending) {
    desktop.workspace.startInFront("org.example.other");
    desktop.workspace.activates = false;
    perform(StartDictation{});
    const auto error = thrownBy<DictationActionError>([&] { loop.run(service->stopDictation({})); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), DictationActionFailure::composerUnavailable);
    EXPECT_STREQ(error->what(),
                 "Transcript ready. Open the target task in Codex, then press Send to insert it.");
    EXPECT_EQ(perform(SubmitComposer{}),
              "shortcutVerificationFailed: Open Codex with the composer visible before pressing Send");

    desktop.workspace.frontmost = 4001;
    desktop.input.trusted = false;
    EXPECT_THAT(perform(SendPendingDictation{}), StartsWith("accessibilityDenied"));
    EXPECT_THAT(perform(SubmitComposer{}), StartsWith("accessibilityDenied"));
    EXPECT_THAT(desktop.input.events, IsEmpty());

    desktop.input.trusted = true;
    EXPECT_THAT(perform(SendPendingDictation{}), StartsWith("Send requested"));
    EXPECT_TRUE(service->dictationTargetMatchesCurrent("a"));
    EXPECT_FALSE(engine.hasPendingTranscript());
    EXPECT_EQ(perform(SelectTranscriptionModel{"huge"}), "Model: huge");
}

TEST_F(CodexActions, ASentDraftBecomesTheNewTask) {
    perform(OpenNewTask{});
    perform(SubmitComposer{});
    home.appendEvent("b", R"({"type":"task_started"})");
    settle();
    EXPECT_EQ(state().selectedThreadID, std::nullopt);

    home.appendEvent("c", R"({"type":"task_started"})");
    server->results["thread/list"] = R"({"data":[{"id":"b"},{"id":"c"}]})"_json;
    loop.advance(5s);
    EXPECT_EQ(state().selectedThreadID, "c");
    EXPECT_TRUE(context.defaults.value("codex.pendingNewTaskDraft").isNull());
}

TEST_F(CodexActions, AnApprovalIsShownFirstAndThenAnswered) {
    show(R"({"requests":[{"id":7,"method":"item/commandExecution/requestApproval"}]})");
    EXPECT_EQ(perform(RespondToApproval{approve}), "Review the request in Alpha, then approve or decline");
    EXPECT_THAT(chatGPT.requests, IsEmpty());
    EXPECT_EQ(perform(RespondToApproval{decline}), "Declined Alpha");
    show(R"({"requests":[{"id":7,"method":"item/fileChange/requestApproval"},
        {"id":"p","method":"item/permissions/requestApproval","params":{"permissions":{"net":true}}}]})");
    EXPECT_EQ(perform(RespondToApproval{approve}), "Approved Alpha");
    EXPECT_EQ(Json(chatGPT.requests), R"([
        {"method":"thread-follower-command-approval-decision","params":{"conversationId":"a","requestId":7,"decision":"decline"}},
        {"method":"thread-follower-permissions-request-approval-response",
         "params":{"conversationId":"a","requestId":"p","response":{"permissions":{"net":true},"scope":"turn"}}}])"_json);
    EXPECT_THAT(desktop.input.events, IsEmpty());
    EXPECT_EQ(chatGPT.followerCount("a"), 1u);
}

TEST_F(CodexActions, WithoutARequestTheDecisionIsAShortcutButNeverForAnotherTask) {
    EXPECT_EQ(perform(RespondToApproval{decline}), "Declined Alpha");
    show(R"({"requests":[{"method":"item/fileChange/requestApproval"}]})");
    EXPECT_EQ(perform(RespondToApproval{approve}), "Approved Alpha");

    chatGPT.answers = false;
    begin(RespondToApproval{approve});
    loop.advance(1s);
    perform(ActivateThread{"b"});
    loop.advance(4s);
    EXPECT_THAT(results.back(), StartsWith("threadUnavailable"));
    EXPECT_THAT(desktop.input.events, ElementsAre("key 53 to 4001", "key 36 command to 4001"));
}

TEST_F(CodexActions, ANavigationDuringTheReadOfARequestIsNotUndone) {
    const CodexAction navigations[] = {ActivateThread{"b"}, ActivateVisibleSlot{1}, OpenNewTask{}};
    for (const CodexAction& navigation : navigations) {
        perform(ActivateThread{"a"});
        show(R"({"requests":[{"id":7,"method":"item/commandExecution/requestApproval"}]})");
        desktop.workspace.openedURLs.clear();
        results.clear();
        begin(RespondToApproval{approve});
        begin(navigation);
        loop.advance(5s);
        EXPECT_THAT(results, testing::UnorderedElementsAre(StartsWith("threadUnavailable"),
                                                           testing::Not(StartsWith("threadUnavailable"))));
        EXPECT_EQ(desktop.workspace.openedURLs.size(),
                  std::holds_alternative<ActivateVisibleSlot>(navigation) ? 0u : 1u);
        EXPECT_THAT(desktop.workspace.openedURLs, testing::Not(testing::Contains("codex://threads/a")));
        EXPECT_THAT(chatGPT.requests, IsEmpty());
        EXPECT_THAT(desktop.input.events, testing::Not(testing::Contains("key 36 command to 4001")));
        desktop.input.events.clear();
    }
}

TEST_F(CodexActions, ARequestAnsweredOnceIsNotAnsweredAgainByKey) {
    const std::pair<CodexApprovalDecision, CodexApprovalDecision> presses[] = {
        {approve, decline}, {decline, approve}, {approve, approve}};
    for (const auto& [first, second] : presses) {
        show(R"({"requests":[{"id":7,"method":"item/commandExecution/requestApproval"}]})");
        perform(ActivateThread{"a"});
        chatGPT.requests.clear();
        results.clear();
        begin(RespondToApproval{first});
        begin(RespondToApproval{second});
        loop.advance(5s);
        EXPECT_THAT(results, ElementsAre(first == approve ? "Approved Alpha" : "Declined Alpha",
                                         "noApprovalRequest: The request in Alpha was already answered"));
        EXPECT_EQ(chatGPT.requests.size(), 1u);
        EXPECT_THAT(desktop.input.events, IsEmpty());
    }
}

TEST_F(CodexActions, OrdinaryActionsWaitingForADesktopThatDoesNotAnswerAreBoundedAndAStopAnswersThem) {
    show(R"({"latestModel":"big"})");
    chatGPT.answers = false;
    results.clear();
    const auto offer = [&](CodexAction action) -> std::string {
        try {
            begin(std::move(action));
            return "taken";
        } catch (const ClientActionError& error) {
            return fmt::format("{}: {}", rawValue(error.code()), error.what());
        }
    };
    const std::string busy = "controllerBusy: Too many Codex actions are waiting";
    const CodexAction large = RespondToUserInput{"a", "5", {{"q", {std::string(std::size_t{7} << 20, 'x')}}}};
    EXPECT_EQ(offer(UpdateFastMode{true}), "taken");
    loop.drain();
    EXPECT_EQ(offer(large), "taken");
    EXPECT_EQ(offer(large), "taken");
    EXPECT_EQ(offer(large), busy);
    for (std::size_t taken = 3; taken < CodexActionQueue::ordinaryBounds.count; ++taken)
        ASSERT_EQ(offer(UpdateFastMode{false}), "taken");
    EXPECT_EQ(offer(UpdateFastMode{false}), busy);
    try {
        loop.run(service->cancelDictation(UUID::random()));
        ADD_FAILURE() << "taken";
    } catch (const DictationActionError& error) {
        EXPECT_EQ(fmt::format("{}: {}", rawValue(error.code()), error.what()), busy);
    }

    // Navigations still start at once, however many come while the others wait.
    for (int index = 0; index < 2000; ++index) {
        ASSERT_EQ(offer(ActivateThread{index % 2 == 0 ? "b" : "a"}), "taken");
        loop.drain();
    }
    EXPECT_EQ(results.size(), 2000u);
    EXPECT_EQ(results.back(), "Opened Alpha");

    service->stop();
    loop.drain();
    EXPECT_EQ(results.size(), 2000 + CodexActionQueue::ordinaryBounds.count);
}

TEST_F(CodexActions, AQuestionnaireIsPreviewedAndAnswered) {
    EXPECT_EQ(perform(RequestThreadPreview{"a"}), "Latest message from Alpha");
    EXPECT_EQ(preview->latestAssistantMessage, "Working…");
    EXPECT_THAT(perform(RespondToUserInput{"a", "5", {}}), StartsWith("threadUnavailable"));

    show(R"({"requests":[{"id":5,"method":"item/tool/requestUserInput","params":{"questions":[
        {"id":"q","header":"H","question":"Which?","options":[{"label":"Red","description":"Warm"}]}]}}]})");
    perform(RequestThreadPreview{"a"});
    EXPECT_EQ(toJson(preview->pendingUserInput),
              R"({"id":"5","questions":[{"id":"q","header":"H","question":"Which?",
        "allowsOther":false,"isSecret":false,"options":[{"label":"Red","description":"Warm"}]}]})"_json);

    EXPECT_THAT(perform(RespondToUserInput{"a", "4", {{"q", {"Red"}}}}), StartsWith("staleUserInputRequest"));
    EXPECT_THAT(perform(RespondToUserInput{"a", "5", {{"q", {"red"}}}}),
                StartsWith("invalidUserInputResponse"));
    EXPECT_EQ(perform(RespondToUserInput{"a", "5", {{"q", {"Red"}}}}), "Response sent to Codex");
    EXPECT_THAT(perform(RespondToUserInput{"a", "5", {{"q", {"Red"}}}}), StartsWith("noUserInputRequest"));
    EXPECT_EQ(Json(chatGPT.requests), R"([{"method":"thread-follower-submit-user-input",
        "params":{"conversationId":"a","requestId":5,"response":{"answers":{"q":{"answers":["Red"]}}}}}])"_json);
}

TEST_F(CodexActions, APreviewHoldsOnlyTheLatestTurn) {
    writeFileAtomically(context.paths.home / "cat.png", "pixels");
    writeFileAtomically(context.paths.home / "notes.txt", "text");
    home.addTask("a", "Old question");
    home.appendEvent("a", R"({"type":"task_complete","last_agent_message":"Old answer"})");
    home.appendEvent("a", R"({"type":"task_started"})");
    home.appendEvent(
        "a", R"({"type":"item_completed","item":{"type":"UserMessage","content":[{"text":"Draw"}]}})");
    for (const char* name : {"gone.png", "cat.png"})
        home.appendLine("a", "event_msg",
                        Json::Object{{"type", "image_generation_end"},
                                     {"saved_path", (context.paths.home / name).string()}});
    home.appendEvent(
        "a",
        R"json({"type":"task_complete","last_agent_message":"[Notes](notes.txt)","started_at":5,"completed_at":9})json");

    perform(RequestThreadPreview{"a"});
    EXPECT_EQ(preview->latestUserMessage, "Draw");
    EXPECT_EQ(preview->latestAssistantMessage, "_[Image: Generated image]_\n\n_[File: Notes.txt]_");
    EXPECT_EQ(preview->blocks.at(0).id, "generated-image-1");
    EXPECT_EQ(preview->turnCompletedAt->secondsSince(*preview->turnStartedAt), 4);
    EXPECT_THAT(perform(RequestThreadPreview{"z"}), StartsWith("threadUnavailable"));
}

TEST_F(CodexActions, PreviewTimesKeepTheMillisecondsOfTheLog) {
    home.addTask("a", "Question");
    const auto logged = [&](std::string_view time, Json event) {
        appendToFile(home.logOf("a"), fmt::format(R"({{"timestamp":"{}","type":"event_msg","payload":{}}})"
                                                  "\n",
                                                  time, event.dump()));
    };
    const double second = Date::parseISO8601("2026-01-02T03:04:05Z")->secondsSince1970;
    logged("2026-01-02T03:04:05.250Z", Json::Object{{"type", "task_started"}, {"started_at", second}});
    logged("2026-01-02T03:04:09.875Z", Json::Object{{"type", "task_complete"},
                                                    {"last_agent_message", "Done"},
                                                    {"started_at", second},
                                                    {"completed_at", second + 4}});

    perform(RequestThreadPreview{"a"});
    EXPECT_EQ(preview->turnStartedAt, Date{second + 0.25});
    EXPECT_EQ(preview->turnCompletedAt, Date{second + 4.875});
}

TEST_F(CodexActions, SettingsGoToTheDesktopApplication) {
    EXPECT_THAT(perform(UpdateFastMode{true}), StartsWith("threadUnavailable"));
    show(R"({"latestModel":"big"})");
    EXPECT_THAT(perform(UpdateThreadSettings{"small", "x-high"}), StartsWith("threadSettingsUnavailable"));
    EXPECT_THAT(perform(UpdatePermissions{"root"}), StartsWith("threadSettingsUnavailable"));

    EXPECT_EQ(perform(UpdateThreadSettings{"big", "x-high"}), "Big: X High");
    EXPECT_EQ(state().selectedReasoningEffort, "x-high");
    EXPECT_EQ(perform(UpdateFastMode{true}), "Fast mode on");
    EXPECT_TRUE(state().isFastModeEnabled());
    EXPECT_EQ(perform(UpdateFastMode{false}), "Fast mode off");
    EXPECT_EQ(perform(InvokeDesktopCommand{"composer.togglePlanMode"}), "Plan mode on");
    Json::Array sent;
    for (const Json& request : chatGPT.requests)
        sent.push_back(request["params"]["threadSettings"]);
    EXPECT_EQ(Json(sent), R"([{"model":"big","effort":"x-high"},{"serviceTier":"t2"},{"serviceTier":null},
        {"collaborationMode":{"mode":"plan","settings":{"model":"big","reasoning_effort":"x-high","developer_instructions":null}}}])"_json);
    EXPECT_EQ(perform(InvokeDesktopCommand{"composer.togglePlanMode"}), "Plan mode off");

    chatGPT.appliesSettings = false;
    EXPECT_THAT(perform(UpdatePermissions{":read-only_now:"}), StartsWith("threadSettingsUnavailable"));
    chatGPT.appliesSettings = true;
    EXPECT_EQ(perform(UpdatePermissions{":read-only_now:"}), "Permissions: Read Only Now");
    EXPECT_EQ(state().selectedPermissionID, ":read-only_now:");
}

TEST_F(CodexActions, DesktopCommandsPressTheirShortcuts) {
    EXPECT_EQ(perform(InvokeDesktopCommand{"toggleSidebar"}), "Sidebar: CmdOrCtrl+B");
    EXPECT_THAT(perform(InvokeDesktopCommand{"deleteEverything"}), StartsWith("keyboardShortcutUnavailable"));
    writeFileAtomically(home.folder() / "keybindings.json", "[]");
    EXPECT_EQ(perform(InvokeDesktopCommand{"realtimeVoice"}),
              "keyboardShortcutUnavailable: Restart ChatGPT once to enable Voice");

    desktop.workspace.quit(4001);
    EXPECT_THAT(perform(InvokeDesktopCommand{"navigateBack"}), StartsWith("chatGPTMissing"));
    EXPECT_EQ(perform(InvokeDesktopCommand{"realtimeVoice"}), "Voice chat toggled: Ctrl+Command+Alt+Shift+V");
    EXPECT_EQ(perform(InvokeDesktopCommand{"client.focus"}), "Brought Codex to the front");
    EXPECT_THAT(desktop.input.events,
                ElementsAre("key 11 command to 4001", "key 9 command control option shift"));
}

TEST_F(CodexActions, ComposerControlsAreSteppedThroughOpenedAndClosed) {
    auto& window = desktop.accessibility.application(4001).addWindow({0, 0, 800, 600});
    window.add("AXGroup").setFrame({0, 0, 800, 100}).addTextArea();
    auto& footer = window.add("AXGroup").setFrame({0, 500, 800, 100});
    footer.add("AXGroup").addTextArea();
    const auto control = [&](const char* role, const char* title) -> MemoryElement& {
        return footer.add(role, title).setFrame({0, 550, 40, 20}).makeSettable("AXFocused");
    };
    for (const char* title : {"Add files", "Send message", "High", "Local", "Remote"})
        control("AXButton", title).on("AXPress");
    control("AXButton", "Plugins").on("AXPress").set("AXEnabled", false);
    auto& model = control("AXPopUpButton", " Model: Follow ");
    model.on("AXShowMenu", [&] { model.set("AXExpanded", true); });

    EXPECT_EQ(perform(NavigateComposer{1}), "Composer: Local");
    EXPECT_EQ(perform(NavigateComposer{-7}), "Composer: Model: Follow");
    EXPECT_EQ(perform(ActivateComposerControl{}), "Opened Model: Follow");
    EXPECT_EQ(toJson(state().composerNavigation), R"({"targetID":"control-3-axpopupbutton-model-follow",
        "title":"Model: Follow","isMenuOpen":true,"targetCount":4,"optionTitles":[]})"_json);

    perform(NavigateComposer{std::numeric_limits<std::int64_t>::min()});
    EXPECT_EQ(desktop.input.events, std::vector<std::string>(64, "key 126 to 4001"));
    EXPECT_EQ(perform(CancelComposerControl{}), "Could not close Model: Follow");
    desktop.input.onKey = [&](const auto&) { model.set("AXExpanded", false); };
    EXPECT_EQ(perform(CancelComposerControl{}), "Closed Model: Follow");
    EXPECT_EQ(
        std::ranges::count_if(context.observability.events(),
                              [](const auto& event) { return event.accessibilityMetrics && event.trace; }),
        1);

    perform(ActivateThread{"b"});
    EXPECT_EQ(state().composerNavigation, std::nullopt);
    EXPECT_EQ(perform(ActivateComposerControl{}), "Selected High");

    desktop.accessibility.application(4001).addWindow({0, 0, 800, 600}).add("AXButton", "High");
    EXPECT_EQ(perform(NavigateComposer{1}),
              "composerNavigationUnavailable: Open Codex with a visible composer");
    desktop.accessibility.trusted = false;
    EXPECT_THAT(perform(NavigateComposer{1}), StartsWith("accessibilityDenied"));
}

TEST_F(CodexActions, ClientActionsAreTranslatedOrRefused) {
    CodexStateSnapshot snapshot = state();
    // A default effort, but none that it supports.
    snapshot.modelCatalog.push_back({.id = "bare", .displayName = "Bare", .defaultReasoningEffort = "low"});
    const auto translate = [&](Json fields) {
        fields.object()->merge(
            Json::Object{{"clientID", "codex"},
                         {"interaction", Json::Object{{"type", "select"}, {"optionID", fields["option"]}}}});
        try {
            return toJson(codexActionFor(fromJson<ClientAction>(fields), snapshot));
        } catch (const ClientActionError& error) {
            return Json(error.what());
        }
    };
    const Json cases = R"([
        [{"behaviorID":"resource.open","targetID":"b"}, {"activateAgentSlot":{"slotIndex":1,"threadID":"b","mappingRevision":1}}],
        [{"behaviorID":"resource.open","targetID":"z"}, "Codex task not found"],
        [{"behaviorID":"resource.open","targetID":"z","expectedMappingRevision":0,"value":{"taskKeyOrder":"recent"}}, {"activateThread":{"threadID":"z"}}],
        [{"behaviorID":"newTask","expectedMappingRevision":0}, "Task mapping changed; refresh and try again"],
        [{"behaviorID":"client.slot.5"}, {"activateVisibleSlot":{"slotIndex":5}}],
        [{"behaviorID":"client.slot.6"}, "Codex does not support client.slot.6"],
        [{"behaviorID":"client.slot.+3"}, {"activateVisibleSlot":{"slotIndex":3}}],
        [{"behaviorID":"client.slot.+-3"}, "Codex does not support client.slot.+-3"],
        [{"behaviorID":"client.slot."}, "Codex does not support client.slot."],
        [{"behaviorID":"composer.togglePlanMode"}, "Codex does not support composer.togglePlanMode"],
        [{"behaviorID":"composer.toggleFastMode"}, {"updateFastMode":{"enabled":true}}],
        [{"behaviorID":"settings.model","option":"small"}, {"updateThreadSettings":{"modelID":"small","reasoningEffort":"low"}}],
        [{"behaviorID":"settings.model","option":"bare"}, "Codex does not support settings.model"],
        [{"behaviorID":"settings.reasoning","option":"max"}, {"updateThreadSettings":{"modelID":"big","reasoningEffort":"max"}}],
        [{"behaviorID":"client.navigationJoystick","option":"navigateBack"}, {"invokeDesktopCommand":{"commandID":"navigateBack"}}],
        [{"behaviorID":"resource.userInput.respond","targetID":"a","value":{"requestID":"r","answers":{"q":[1]}}},
         "Codex does not support resource.userInput.respond"]])"_json;
    for (const Json& entry : cases.elements())
        EXPECT_EQ(translate(entry.elements()[0]), entry.elements()[1]);
}

} // namespace
} // namespace velk::test
