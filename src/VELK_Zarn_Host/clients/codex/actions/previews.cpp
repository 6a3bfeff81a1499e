#include "VELK_Zarn_Host/clients/codex/actions/previews.hpp"

#include "VELK_Zarn_Host/clients/codex/action_error.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

constexpr Duration questionTimeout = 2s;

} // namespace

Task<AgentTaskPreview> CodexPreviews::requestThreadPreview(std::string threadID) {
    const auto task = context_.state.slot(threadID);
    if (!task)
        throw CodexActionError(CodexActionFailure::threadUnavailable);
    try {
        const auto turn = co_await context_.channels.sessionObserver.latestAssistantTurn(threadID);
        AgentTaskPreview preview = assemble(*task, turn.value_or(CodexAssistantTurnSnapshot{}));
        if (task->phase == CodexThreadPhase::waitingForInput)
            preview.pendingUserInput = co_await pendingUserInput(threadID);
        co_return preview;
    } catch (const Error&) {
        context_.log.error(CodexLogSite::preview);
        throw CodexActionError(CodexActionFailure::messagePreviewUnavailable);
    }
}

Task<std::optional<AgentUserInputRequest>> CodexPreviews::pendingUserInput(std::string threadID) {
    try {
        co_return co_await context_.channels.desktopIPC.pendingUserInput(std::move(threadID),
                                                                         questionTimeout);
    } catch (const ChatGPTIPCError& error) {
        if (error.code() != ChatGPTIPCFailure::noUserInputRequest)
            throw;
    }
    co_return std::nullopt;
}

AgentTaskPreview CodexPreviews::assemble(const CodexThreadDescriptor& task,
                                         const CodexAssistantTurnSnapshot& turn) {
    const auto answer = assets_.rewriteMessage(ClientID::codex, task.id, turn.text.value_or("Working…"),
                                               turn.workingDirectory);
    auto blocks = generatedImageBlocks(task.id, turn.generatedImagePaths);
    blocks.insert(blocks.end(), answer.begin(), answer.end());
    return {.taskID = task.id,
            .title = task.title,
            .latestUserMessage = turn.userMessage,
            .latestAssistantMessage = AgentPreviewAssetStore::attachmentPlaceholderText(blocks),
            .blocks = blocks,
            .turnStartedAt = turn.startedAt,
            .turnCompletedAt = turn.completedAt};
}

std::vector<AgentTaskPreviewBlock>
CodexPreviews::generatedImageBlocks(const std::string& threadID, const std::vector<std::string>& paths) {
    std::vector<AgentTaskPreviewBlock> blocks;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const auto file = assets_.localFile(paths[index]);
        if (!file || !file->isImage)
            continue;
        blocks.push_back(AgentTaskPreviewBlock::image(assets_.register_(ClientID::codex, threadID, *file),
                                                      fmt::format("generated-image-{}", index),
                                                      "Generated image", "image/png", file->byteCount));
    }
    return blocks;
}

} // namespace velk
