#pragma once

#include "VELK_Zarn_Host/clients/codex/actions/action_queue.hpp"
#include "VELK_Zarn_Host/clients/codex/actions/approvals.hpp"
#include "VELK_Zarn_Host/clients/codex/actions/desktop_commands.hpp"
#include "VELK_Zarn_Host/clients/codex/actions/dictation.hpp"
#include "VELK_Zarn_Host/clients/codex/actions/navigator.hpp"
#include "VELK_Zarn_Host/clients/codex/actions/previews.hpp"

namespace velk {

/// Said of an action that finds as many waiting as may wait.
inline constexpr std::string_view busyDetail = "Too many Codex actions are waiting";

/// Takes each action to its body, in its turn, and makes a result of whatever comes of it.
class CodexActionDispatcher : Pinned {
public:
    using Completion = std::function<void(const CodexActionResult&)>;

    CodexActionDispatcher(CodexServiceContext context, const CodexTaskCatalog& catalog,
                          CodexSelection& selection, CodexTaskPhases& phases, CodexThreadSettings& settings,
                          AgentPreviewAssetStore& previewAssets);

    /// Completes once, later, unless the dispatcher is destroyed first. Throws `ClientActionError`
    /// (`controllerBusy`), and never completes, when too many actions wait.
    void perform(CodexAction action, UUID requestID, Completion completion);
    /// Runs in turn like any other action, but gives the text of its result or throws its error:
    /// `WorkRefusedError` at once when too many actions wait.
    Task<std::string> performAndWait(CodexAction action, UUID requestID);
    /// What has not finished completes as superseded.
    void cancelAll() {
        queue_.cancelAll();
        dictation_.stop();
    }

    CodexDictation& dictation() { return dictation_; }

private:
    Task<> run(CodexAction action, UUID requestID, Completion completion);
    Task<std::string> executeAction(CodexAction action, CodexActionResult& result);
    Task<std::string> preview(std::string threadID, CodexActionResult& result);
    std::string removeModel(const std::string& modelID);
    /// For the exception that is being handled.
    CodexActionError explainCurrentError() const;

    CodexServiceContext context_;
    CodexSelection& selection_;
    CodexThreadSettings& settings_;
    CodexNavigator navigator_;
    CodexDesktopCommands commands_;
    CodexDictation dictation_;
    CodexApprovals approvals_;
    CodexPreviews previews_;
    CodexActionQueue queue_;
};

} // namespace velk
