#pragma once

#include "VELK_Zarn_Host/clients/codex/service/service_context.hpp"
#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"

namespace velk {

/// The latest turn of a task on a key, with the questions that it waits on.
class CodexPreviews {
public:
    CodexPreviews(CodexServiceContext context, AgentPreviewAssetStore& assets)
        : context_(context), assets_(assets) {}

    /// Throws `CodexActionError`.
    Task<AgentTaskPreview> requestThreadPreview(std::string threadID);

private:
    Task<std::optional<AgentUserInputRequest>> pendingUserInput(std::string threadID);
    AgentTaskPreview assemble(const CodexThreadDescriptor& task, const CodexAssistantTurnSnapshot& turn);
    std::vector<AgentTaskPreviewBlock> generatedImageBlocks(const std::string& threadID,
                                                            const std::vector<std::string>& paths);

    CodexServiceContext context_;
    AgentPreviewAssetStore& assets_;
};

} // namespace velk
