#include "VELK_Zarn_Host/clients/codex/desktop/ipc_client.hpp"

#include "base/codec.hpp"

namespace velk {
namespace {

using Failure = ChatGPTIPCFailure;

constexpr Duration permissionCheckInterval = 50ms;

std::string decisionMethod(ChatGPTApprovalKind kind) {
    switch (kind) {
    case ChatGPTApprovalKind::commandExecution:
        return "thread-follower-command-approval-decision";
    case ChatGPTApprovalKind::fileChange:
        return "thread-follower-file-approval-decision";
    case ChatGPTApprovalKind::permissions:
        return "thread-follower-permissions-request-approval-response";
    }
    return {};
}

Json::Object decisionParams(const ChatGPTPendingApproval& approval, CodexApprovalDecision decision) {
    const bool approves = decision == CodexApprovalDecision::approve;
    if (approval.kind != ChatGPTApprovalKind::permissions)
        return {{"requestId", approval.requestID}, {"decision", approves ? "accept" : "decline"}};
    const Json granted =
        approves && approval.requestedPermissions ? *approval.requestedPermissions : Json::Object{};
    return {{"requestId", approval.requestID},
            {"response", Json::Object{{"permissions", granted}, {"scope", "turn"}}}};
}

Json answersResponse(const CodexUserInputAnswers& answers) {
    Json::Object byQuestion;
    for (const auto& [questionID, texts] : answers)
        byQuestion[questionID] = Json::Object{{"answers", toJson(texts)}};
    return Json::Object{{"answers", std::move(byQuestion)}};
}

} // namespace

ChatGPTIPCClient::ChatGPTIPCClient(EventLoop& loop, Path socket)
    : operations_(loop, {.count = 256, .bytes = 0}),
      connection_(loop, std::move(socket),
                  {.snapshot = [this](chatgpt_ipc::Snapshot snapshot) { replaceState(std::move(snapshot)); },
                   .patches = [this](const chatgpt_ipc::Patches& patches) { patchState(patches); },
                   .closed = [this] { dropAllMirrors(); }}) {}

Task<> ChatGPTIPCClient::setFollowedThreads(CodexThreadIDs threadIDs) {
    co_await inTurn([&]() -> Task<> {
        wanted_ = threadIDs;
        unfollowUnwanted();
        co_await connection_.open();
        for (const std::string& threadID : threadIDs) {
            if (announced_.insert(threadID).second)
                connection_.announce(chatgpt_ipc::follow(threadID));
        }
    });
}

Task<ChatGPTPendingApproval> ChatGPTIPCClient::pendingApproval(std::string threadID) {
    ChatGPTPendingApproval approval;
    co_await withConversation(threadID, [&]() -> Task<> {
        approval = pendingApprovalInConversationState(stateOf(threadID));
        co_return;
    });
    co_return approval;
}

Task<> ChatGPTIPCClient::respondToApproval(std::string threadID, ChatGPTPendingApproval expected,
                                           CodexApprovalDecision decision) {
    co_await withConversation(threadID, [&] {
        const ChatGPTPendingApproval approval = pendingApprovalInConversationState(stateOf(threadID));
        if (approval.requestID != expected.requestID)
            throw ChatGPTIPCError(Failure::noApprovalRequest);
        return send(decisionMethod(approval.kind), threadID, decisionParams(approval, decision));
    });
}

Task<AgentUserInputRequest> ChatGPTIPCClient::pendingUserInput(std::string threadID, Duration timeout) {
    AgentUserInputRequest request;
    const Operation read = [&]() -> Task<> {
        request = pendingUserInputInConversationState(stateOf(threadID)).request;
        co_return;
    };
    co_await withConversation(threadID, read, timeout);
    co_return request;
}

Task<> ChatGPTIPCClient::submitUserInput(std::string threadID, std::string requestID,
                                         CodexUserInputAnswers answers) {
    co_await withConversation(threadID, [&] {
        const ChatGPTPendingUserInput pending = pendingUserInputInConversationState(stateOf(threadID));
        if (pending.request.id != requestID)
            throw ChatGPTIPCError(Failure::staleUserInputRequest);
        validateUserInputAnswers(answers, pending.request.questions);
        return send("thread-follower-submit-user-input", threadID,
                    {{"requestId", pending.requestID}, {"response", answersResponse(answers)}});
    });
}

Task<> ChatGPTIPCClient::setModelAndReasoningEffort(std::string threadID, std::string modelID,
                                                    std::string effort) {
    co_await updateSettings(threadID, [&] { return Json::Object{{"model", modelID}, {"effort", effort}}; });
}

Task<> ChatGPTIPCClient::setPermissions(std::string threadID, CodexPermissionDescriptor permission) {
    const Instant deadline = this_task::loop().now() + defaultTimeout;
    co_await updateSettings(threadID, [&] { return Json::Object{{"permissions", permission.id}}; });
    while (permissionProfileInConversationState(stateOf(threadID)) != permission.id) {
        if (this_task::loop().now() >= deadline)
            throw ChatGPTIPCError(Failure::requestFailed,
                                  "Codex did not apply permission profile " + permission.id);
        co_await sleepFor(permissionCheckInterval);
    }
}

Task<> ChatGPTIPCClient::setServiceTier(std::string threadID, std::optional<std::string> tierID) {
    co_await updateSettings(threadID, [&] { return Json::Object{{"serviceTier", toJson(tierID)}}; });
}

Task<> ChatGPTIPCClient::setCollaborationMode(std::string threadID, std::string mode) {
    co_await updateSettings(threadID, [&] {
        const Json settings = collaborationSettingsInConversationState(stateOf(threadID));
        return Json::Object{{"collaborationMode", Json::Object{{"mode", mode}, {"settings", settings}}}};
    });
}

Task<> ChatGPTIPCClient::inTurn(Operation operation, Duration timeout) {
    const auto turn = co_await operations_.acquire();
    co_await withTimeout(timeout, makeTask(std::move(operation)), ChatGPTIPCError(Failure::timeout));
}

Task<> ChatGPTIPCClient::withConversation(const std::string& threadID, Operation operation,
                                          Duration timeout) {
    const Operation whileFollowing = [&]() -> Task<> {
        std::exception_ptr failure;
        try {
            co_await follow(threadID);
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        unfollowUnwanted();
        if (failure)
            std::rethrow_exception(failure);
    };
    co_await inTurn(whileFollowing, timeout);
}

Task<> ChatGPTIPCClient::updateSettings(const std::string& threadID, std::function<Json::Object()> settings) {
    co_await withConversation(threadID, [&] {
        wanted_.insert(threadID);
        return send("thread-follower-update-thread-settings", threadID, {{"threadSettings", settings()}});
    });
}

Task<> ChatGPTIPCClient::send(std::string method, const std::string& threadID, Json::Object params) {
    params["conversationId"] = threadID;
    co_await connection_.request({std::move(method), std::move(params)});
}

Task<> ChatGPTIPCClient::follow(const std::string& threadID) {
    co_await connection_.open();
    if (mirrors_.contains(threadID))
        co_return;
    announced_.insert(threadID);
    co_await connection_.request(chatgpt_ipc::follow(threadID));
    if (!mirrors_.contains(threadID))
        throw ChatGPTIPCError(Failure::ownerUnavailable);
}

void ChatGPTIPCClient::unfollowUnwanted() {
    for (const std::string& threadID : CodexThreadIDs(announced_)) {
        if (wanted_.contains(threadID))
            continue;
        announced_.erase(threadID);
        connection_.announce(chatgpt_ipc::unfollow(threadID));
        dropMirror(threadID);
    }
}

const Json& ChatGPTIPCClient::stateOf(const std::string& threadID) const {
    const FollowedConversationState* mirror = lookUp(mirrors_, threadID);
    if (!mirror)
        throw ChatGPTIPCError(Failure::ownerUnavailable);
    return mirror->conversationState;
}

void ChatGPTIPCClient::replaceState(chatgpt_ipc::Snapshot snapshot) {
    if (snapshot.state.isNull() || !announced_.contains(snapshot.threadID))
        return dropMirror(snapshot.threadID);
    const auto& mirror = mirrors_[snapshot.threadID] = {snapshot.revision, std::move(snapshot.state)};
    onConversationState_.emit(snapshot.threadID, mirror.conversationState);
}

void ChatGPTIPCClient::patchState(const chatgpt_ipc::Patches& patches) {
    FollowedConversationState* mirror = lookUp(mirrors_, patches.threadID);
    if (!mirror)
        return;
    try {
        if (mirror->revision != patches.baseRevision)
            throw ChatGPTConversationPatchError(ChatGPTConversationPatchFailure::invalidPatch);
        std::size_t work = chatgpt_ipc::patchWorkPerMessage;
        for (const Json& patch : patches.patches)
            chatgpt_ipc::applyPatch(mirror->conversationState, patch, work);
    } catch (const ChatGPTConversationPatchError&) {
        // Following again brings a fresh snapshot.
        dropMirror(patches.threadID);
        return connection_.announce(chatgpt_ipc::follow(patches.threadID));
    }
    mirror->revision = patches.revision;
    onConversationState_.emit(patches.threadID, mirror->conversationState);
}

void ChatGPTIPCClient::dropMirror(const std::string& threadID) {
    if (mirrors_.erase(threadID) > 0)
        onConversationLost_.emit(threadID);
}

void ChatGPTIPCClient::dropAllMirrors() {
    for (const std::string& threadID : std::exchange(announced_, {}))
        dropMirror(threadID);
}

} // namespace velk
