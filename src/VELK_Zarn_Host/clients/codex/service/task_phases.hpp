#pragma once

#include "VELK_Zarn_Host/clients/codex/app_server/requests.hpp"
#include "VELK_Zarn_Host/clients/codex/service/service_context.hpp"

namespace velk {

struct CodexPhaseEvidence {
    ChatGPTThreadAttention attention = ChatGPTThreadAttention::none;
    CodexObservedPhase::Kind observed = CodexObservedPhase::Kind::idle;
    std::optional<std::string> statusType;
    std::optional<std::string> lastTurnStatus;
    bool isUnread = false;
};

CodexThreadPhase threadPhase(const CodexPhaseEvidence& evidence);

/// Gives each key its colour. No one source knows a task's phase, so it is put together from the desktop
/// application, the session log, the App Server and what the user has already seen.
class CodexTaskPhases : Pinned {
public:
    explicit CodexTaskPhases(CodexServiceContext context);

    void handleObservedPhase(const std::string& threadID, const CodexObservedPhase& phase,
                             bool isInitialRead);
    void handleDesktopAttention(const std::string& threadID, ChatGPTThreadAttention attention);
    void noteTurn(const std::string& threadID, std::optional<std::string> turnID, bool hasCompleted);
    void setDesktopUnread(CodexThreadIDs threadIDs) { desktopUnreadThreadIDs_ = std::move(threadIDs); }
    /// At each listing: a notification may name any thread, and what is known of those not listed would
    /// otherwise be kept for good.
    void forgetAllBut(const CodexThreadIDs& listed);

    /// Fills in the phase and the latest turn.
    CodexThreadDescriptor assessed(CodexThreadDescriptor task, const CodexListedThread& listed) const;
    /// The user has seen the task as it is now. That outlives the process.
    void acknowledgeTask(const CodexThreadDescriptor& task);
    void recordPhaseChanges();

private:
    struct Knowledge {
        ChatGPTThreadAttention attention = ChatGPTThreadAttention::none;
        CodexObservedPhase::Kind observed = CodexObservedPhase::Kind::idle;
        std::optional<std::string> latestTurnID;
        /// It completed while the host was watching, and has not been opened since.
        bool hasUnseenCompletion = false;
        std::optional<CodexThreadPhase> recordedPhase;
    };

    CodexThreadDescriptor assessed(CodexThreadDescriptor task, const CodexListedThread& listed,
                                   const CodexThreadIDs& desktopUnread) const;
    bool isUnreadOnDesktop(const CodexThreadDescriptor& task, const CodexThreadIDs& desktopUnread) const;
    void refreshThreadPhase(const std::string& threadID);
    Task<> recomputeSlot(std::string threadID);

    CodexServiceContext context_;
    std::map<std::string, Knowledge> threads_;
    CodexThreadIDs desktopUnreadThreadIDs_;
    /// In seconds since 1970.
    std::map<std::string, double> acknowledgedRecencyByThread_;
    std::map<std::string, std::string> acknowledgedTurnIDByThread_;
    TaskScope recomputations_;
};

} // namespace velk
