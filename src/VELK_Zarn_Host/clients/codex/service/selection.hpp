#pragma once

#include "VELK_Zarn_Host/clients/codex/service/service_context.hpp"

namespace velk {

/// Where the composer's text goes.
struct CodexMessageTarget {
    /// Absent for the draft of a new task.
    std::optional<std::string> threadID;
    /// As it was on the task's key when the target was taken.
    std::string title;

    bool operator==(const CodexMessageTarget&) const = default;
};

/// Which task the user is on, or that it is the draft of a new one. That outlives the process.
class CodexSelection : Pinned {
public:
    explicit CodexSelection(CodexServiceContext context);

    /// The selection to show among `slots` at launch.
    static std::optional<std::string> restore(const UserDefaults& defaults,
                                              const std::vector<CodexThreadDescriptor>& slots);
    /// The selection that holds once the keys show `slots`.
    std::optional<std::string> among(const std::vector<CodexThreadDescriptor>& slots) const;
    void store(const std::optional<std::string>& threadID);

    std::optional<CodexMessageTarget> currentMessageTarget() const;

    /// Also ends a draft.
    void select(const std::string& threadID);
    void beginDraft();
    void endDraft();

    /// The task whose approval request the user has been shown.
    std::optional<std::string> reviewedApprovalThreadID;

private:
    CodexServiceContext context_;
    bool pendingNewTaskDraft_;
};

} // namespace velk
