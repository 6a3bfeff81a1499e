#pragma once

#include "VELK_Zarn_Host/clients/codex/desktop/conversation_state.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/ipc_connection.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/sidebar_state.hpp"
#include "domain/agent/codex_action.hpp"

namespace velk {

/// Mirrors conversations of the ChatGPT desktop application and acts on them. Operations run one at a time,
/// connect when they need to, and throw `ChatGPTIPCError`.
class ChatGPTIPCClient : Pinned {
public:
    struct FollowedConversationState {
        std::int64_t revision = 0;
        Json conversationState;
    };

    static constexpr Duration defaultTimeout = 4s;

    ChatGPTIPCClient(EventLoop& loop, Path socket);

    /// A thread's id and its state, after every change.
    const Signal<std::string, Json>& onConversationState() const { return onConversationState_; }
    /// The thread is no longer mirrored, so what its state last said may be out of date.
    const Signal<std::string>& onConversationLost() const { return onConversationLost_; }
    const std::map<std::string, FollowedConversationState>& followedConversationStates() const {
        return mirrors_;
    }

    Task<> setFollowedThreads(CodexThreadIDs threadIDs);
    void disconnect(const ChatGPTIPCError& reason) { connection_.close(reason); }

    Task<ChatGPTPendingApproval> pendingApproval(std::string threadID);
    /// Throws `noApprovalRequest` unless `expected` is still the pending request.
    Task<> respondToApproval(std::string threadID, ChatGPTPendingApproval expected,
                             CodexApprovalDecision decision);
    Task<AgentUserInputRequest> pendingUserInput(std::string threadID, Duration timeout);
    Task<> submitUserInput(std::string threadID, std::string requestID, CodexUserInputAnswers answers);

    // A thread whose settings were changed stays followed.
    Task<> setModelAndReasoningEffort(std::string threadID, std::string modelID, std::string effort);
    /// Waits until the conversation shows the new profile.
    Task<> setPermissions(std::string threadID, CodexPermissionDescriptor permission);
    Task<> setServiceTier(std::string threadID, std::optional<std::string> tierID);
    Task<> setCollaborationMode(std::string threadID, std::string mode);

private:
    using Operation = std::function<Task<>()>;

    Task<> inTurn(Operation operation, Duration timeout = defaultTimeout);
    /// Runs `operation` while the thread is mirrored.
    Task<> withConversation(const std::string& threadID, Operation operation,
                            Duration timeout = defaultTimeout);
    Task<> updateSettings(const std::string& threadID, std::function<Json::Object()> settings);
    Task<> send(std::string method, const std::string& threadID, Json::Object params);
    Task<> follow(const std::string& threadID);
    void unfollowUnwanted();
    const Json& stateOf(const std::string& threadID) const;

    void replaceState(chatgpt_ipc::Snapshot snapshot);
    void patchState(const chatgpt_ipc::Patches& patches);
    void dropMirror(const std::string& threadID);
    void dropAllMirrors();

    Signal<std::string, Json> onConversationState_;
    Signal<std::string> onConversationLost_;
    CodexThreadIDs wanted_;
    /// What this connection has asked to follow.
    CodexThreadIDs announced_;
    std::map<std::string, FollowedConversationState> mirrors_;
    SerialLane operations_;
    ChatGPTIPCConnection connection_;
};

} // namespace velk
