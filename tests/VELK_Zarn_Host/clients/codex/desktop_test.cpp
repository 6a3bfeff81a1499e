#include "VELK_Zarn_Host/clients/codex/desktop/ipc_client.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/session_observer.hpp"
#include "platform/linux/files/inotify_file_watcher.hpp"
#include "support/codex/chatgpt_stand_in.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

namespace velk::test {
namespace {

TEST(CodexConversationState, TheFirstStringDecidesEvenWhenBlank) {
    const std::pair<const char*, std::optional<std::string>> cases[]{
        {"[]", std::nullopt},
        {R"({"latestThreadSettings":{"permissions":" a "}})", "a"},
        {R"({"latestThreadSettings":{"permissions":1,"activePermissionProfile":{"id":"b"}}})", "b"},
        {R"({"currentPermissions":{"activePermissionProfile":{"id":"c"}}})", "c"},
        {R"({"latestThreadSettings":{"permissions":" "},"currentPermissions":{"activePermissionProfile":{"id":"c"}}})",
         std::nullopt}};
    for (const auto& [state, profile] : cases)
        EXPECT_EQ(permissionProfileInConversationState(Json::parse(state)), profile) << state;
    EXPECT_EQ(failureOf([] {
                  pendingApprovalInConversationState(
                      R"({"requests":[{"id":1,"method":"item/tool/requestUserInput"}]})"_json);
              }),
              "This request needs a response in ChatGPT");
}

TEST(CodexConversationState, AnswersMustFitTheirQuestions) {
    const AgentUserInputQuestion open{.id = "q", .allowsOther = true};
    const auto isValid = [](const CodexUserInputAnswers& answers,
                            const std::vector<AgentUserInputQuestion>& questions) {
        return !thrownBy([&] { validateUserInputAnswers(answers, questions); });
    };
    EXPECT_TRUE(isValid({}, {}));
    EXPECT_TRUE(isValid({{"q", {std::string(4095, 'x') + "🇳🇱"}}}, {open}));
    for (const CodexUserInputAnswers& answers :
         std::vector<CodexUserInputAnswers>{{},
                                            {{"q", {" "}}},
                                            {{"q", {"a", "b"}}},
                                            {{"q", {std::string(4097, 'x')}}},
                                            {{"q", {"a"}}, {"r", {"a"}}}})
        EXPECT_FALSE(isValid(answers, {open}));
    EXPECT_FALSE(isValid({{"q", {"a"}}, {"r", {"a"}}}, {open, open}));
}

TEST(CodexIPC, PatchesChangeOnlyWhatExists) {
    std::size_t work = chatgpt_ipc::patchWorkPerMessage;
    Json state = R"({"list":[1,2],"name":"a"})"_json;
    for (const Json patches =
             R"([{"op":"add","path":["list",2],"value":{}},{"op":"add","path":["list",2,"k"],"value":null},
             {"op":"remove","path":["list",0]},{"op":"replace","path":["name"],"value":"b"}])"_json;
         const Json& patch : patches.elements())
        chatgpt_ipc::applyPatch(state, patch, work);
    for (
        const Json patches =
            R"([{"op":"add","path":["list",3],"value":0},{"op":"remove","path":["list",-1]},{"op":"add","path":["x"]},
             {"op":"replace","path":["name","x"],"value":0},{"op":"remove","path":[]},{"op":"move","path":["name"]}])"_json;
        const Json& patch : patches.elements())
        EXPECT_THROW(chatgpt_ipc::applyPatch(state, patch, work), ChatGPTConversationPatchError)
            << patch.dump();
    EXPECT_EQ(state, R"({"list":[2,{"k":null}],"name":"b"})"_json);
}

TEST(CodexIPC, PatchesCostWhatTheyMoveAndAMessageNoMoreThanItsShare) {
    // Added at the front, each moves all before it: the most that fit, and one more.
    constexpr std::size_t fit = 722;
    constexpr auto cost = [](std::size_t count) { return count * (count - 1) / 2 + count * 2; };
    static_assert(cost(fit) <= chatgpt_ipc::patchWorkPerMessage &&
                  cost(fit + 1) > chatgpt_ipc::patchWorkPerMessage);
    for (const std::size_t count : {fit, fit + 1}) {
        Json state = R"({"turns":[]})"_json;
        std::size_t work = chatgpt_ipc::patchWorkPerMessage;
        const Json front = R"({"op":"add","path":["turns",0],"value":0})"_json;
        const auto addAll = [&] {
            for (std::size_t added = 0; added < count; ++added)
                chatgpt_ipc::applyPatch(state, front, work);
        };
        if (count == fit)
            EXPECT_NO_THROW(addAll());
        else
            EXPECT_THROW(addAll(), ChatGPTConversationPatchError);
    }
    // At the end, nothing moves.
    Json state = R"({"turns":[]})"_json;
    std::size_t work = 3 * 10'000;
    for (std::size_t added = 0; added < 10'000; ++added)
        chatgpt_ipc::applyPatch(
            state, Json::Object{{"op", "add"}, {"path", Json::Array{"turns", added}}, {"value", 0}}, work);
    EXPECT_EQ(state["turns"].elements().size(), 10'000u);
}

TEST(CodexIPC, ErrorsAreEqualInCaseAndDetail) {
    using enum ChatGPTIPCFailure;
    const std::tuple<ChatGPTIPCError, ChatGPTIPCError, bool> cases[] = {
        {ChatGPTIPCError(timeout), ChatGPTIPCError(timeout, "Codex took too long"), true},
        {ChatGPTIPCError(timeout), ChatGPTIPCError(connectionClosed), false},
        {ChatGPTIPCError(requestFailed, "busy"), ChatGPTIPCError(requestFailed, "busy"), true},
        {ChatGPTIPCError(requestFailed, "busy"), ChatGPTIPCError(requestFailed, "gone"), false},
        {ChatGPTIPCError(connectionFailed, "a"), ChatGPTIPCError(connectionFailed, "b"), false},
        {ChatGPTIPCError(requestFailed, "busy"), ChatGPTIPCError(connectionFailed, "busy"), false},
    };
    for (const auto& [left, right, isEqual] : cases)
        EXPECT_EQ(left == right, isEqual) << left.what() << " and " << right.what();

    using enum ChatGPTConversationPatchFailure;
    EXPECT_EQ(ChatGPTConversationPatchError(invalidPath), ChatGPTConversationPatchError(invalidPath));
    EXPECT_NE(ChatGPTConversationPatchError(invalidPath), ChatGPTConversationPatchError(invalidPatch));
}

TEST(CodexIPC, EveryWayOfFailingHasItsErrorAndTheNextRequestReconnects) {
    const ScratchFolder folder;
    ManualLoop loop;
    ChatGPTIPCClient client(loop, folder / "ipc.sock");
    const auto ask = [&] { return failureOf([&] { loop.run(client.pendingApproval("a")); }); };
    EXPECT_EQ(ask(), "ChatGPT is not running");

    ChatGPTStandIn application(loop, folder / "ipc.sock");
    application.protocolVersion = 2;
    EXPECT_EQ(ask(), "This ChatGPT version is not compatible with VELK Zarn");
    application.protocolVersion = 1;
    EXPECT_EQ(ask(), "The selected task is not loaded in ChatGPT");

    application.answers = false;
    EXPECT_EQ(ask(), "ChatGPT desktop did not respond in time");
    Timer fault = loop.after(1s, [&] { application.sendBytes("\xff\xff\xff\xff"); });
    EXPECT_EQ(ask(), "ChatGPT desktop returned an invalid IPC frame");
    fault = loop.after(1s, [&] { application.dropConnections(); });
    EXPECT_EQ(ask(), "ChatGPT desktop disconnected");

    application.answers = true;
    application.load("a", "{}"_json);
    EXPECT_EQ(ask(), "No request is awaiting approval");
}

TEST(CodexIPC, AConversationThatCannotBeReadFailsAloneAndAFrameThatIsNoJSONEndsTheConnection) {
    // One value past what the reader builds.
    const Json tooMany = Json::Array(JsonLimits::maximumValues, 0);
    const Json messages[] = {
        Json::Object{{"type", "snapshot"},
                     {"conversationId", "a"},
                     {"revision", 2},
                     {"state", Json::Object{{"turns", tooMany}}}},
        Json::Object{{"type", "patches"},
                     {"conversationId", "a"},
                     {"revision", 3},
                     {"baseRevision", 2},
                     {"patches", tooMany}},
    };
    for (const Json& message : messages) {
        ChatGPTIPCFrameDecoder decoder;
        std::vector<Json> decoded =
            decoder.append(chatgpt_ipc::frame(R"({"type":"other"})"_json) + chatgpt_ipc::frame(message));
        ASSERT_EQ(decoded.size(), 2u);
        const chatgpt_ipc::Message interpreted = chatgpt_ipc::interpret(std::move(decoded[1]));
        const auto* snapshot = std::get_if<chatgpt_ipc::Snapshot>(&interpreted);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->threadID, "a");
        EXPECT_TRUE(snapshot->state.isNull());
    }
    ChatGPTIPCFrameDecoder decoder;
    EXPECT_THROW(decoder.append(std::string("\x05\0\0\0{\"a\":", 9)), ChatGPTIPCError);
}

/// Work sent off the main thread waits until the test lets it run.
class HeldBackgroundLoop final : public ManualLoopWithBackground {
public:
    using ManualLoopWithBackground::ManualLoopWithBackground;

    std::size_t heldWork() const { return held_.size(); }
    /// Runs what is held, and the work that it leads to.
    void release() {
        while (!held_.empty()) {
            for (Callback& work : std::exchange(held_, {}))
                work();
            loop_.drain();
        }
    }

    void runInBackground(Callback work) override { held_.push_back(std::move(work)); }

private:
    std::vector<Callback> held_;
};

/// The real watcher, counting the watches that are held.
struct CountingWatcher final : FileWatcher {
    explicit CountingWatcher(EventLoop& loop) : real(loop) {}

    Subscription watch(const Path& path, std::function<void()> changed) override {
        auto watch = std::make_shared<Subscription>(real.watch(path, std::move(changed)));
        if (!*watch)
            return {};
        ++held;
        return Subscription([this, watch] {
            watch->cancel();
            --held;
        });
    }

    InotifyFileWatcher real;
    int held = 0;
};

TEST(CodexSessionObserver, ASearchThatEndsAfterTheStopWatchesNothing) {
    const ScratchFolder home;
    std::filesystem::create_directories(home / "sessions/2026/01/02");
    ManualLoop loop;
    HeldBackgroundLoop held(loop);
    CountingWatcher watcher(loop);
    CodexSessionLifecycleObserver observer(held, watcher, home / "sessions");
    // The folders where a new log would appear: the sessions folder and the newest of each level below it.
    constexpr int branch = 4;

    observer.observe({"a"});
    loop.drain();
    held.release();
    ASSERT_EQ(watcher.held, branch);

    observer.observe({"a", "b"});
    loop.drain();
    ASSERT_EQ(held.heldWork(), 1u);
    observer.stopAll();
    EXPECT_EQ(watcher.held, 0);
    held.release();
    EXPECT_EQ(watcher.held, 0);

    // Started again at once, it searches again without waiting for the search it stopped.
    observer.observe({"a", "b"});
    loop.drain();
    observer.stopAll();
    observer.observe({"a"});
    loop.drain();
    held.release();
    EXPECT_EQ(watcher.held, branch);
}

} // namespace
} // namespace velk::test
