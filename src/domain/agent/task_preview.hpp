#pragma once

#include "base/codec.hpp"

namespace velk {

VELK_ENUM(AgentTaskPreviewBlockKind, markdown, image, file);

struct AgentTaskPreviewBlock {
    std::string id;
    AgentTaskPreviewBlockKind kind{};
    std::optional<std::string> markdown;
    std::optional<std::string> assetToken;
    std::optional<std::string> title;
    std::optional<std::string> mediaType;
    std::optional<std::int64_t> byteCount;

    static AgentTaskPreviewBlock markdownBlock(std::string text, std::string id);
    static AgentTaskPreviewBlock image(std::string assetToken, std::string id, std::string title,
                                       std::string mediaType, std::int64_t byteCount);
    static AgentTaskPreviewBlock file(std::string assetToken, std::string id, std::string title,
                                      std::string mediaType, std::int64_t byteCount);

    VELK_RECORD(AgentTaskPreviewBlock, id, kind, markdown, assetToken, title, mediaType, byteCount);
};

struct AgentUserInputOption {
    std::string label;
    std::string description;
    VELK_RECORD(AgentUserInputOption, label, description);
};

struct AgentUserInputQuestion {
    std::string id;
    std::string header;
    std::string question;
    bool allowsOther = false;
    bool isSecret = false;
    std::vector<AgentUserInputOption> options;
    VELK_RECORD(AgentUserInputQuestion, id, header, question, allowsOther, isSecret, options);
};

/// A question form that waits for the user's answers.
struct AgentUserInputRequest {
    std::string id;
    std::vector<AgentUserInputQuestion> questions;
    VELK_RECORD(AgentUserInputRequest, id, questions);
};

/// What a controller shows of one agent task.
struct AgentTaskPreview {
    std::string taskID;
    std::string title;
    std::optional<std::string> latestUserMessage;
    std::string latestAssistantMessage;
    /// When an initialiser or the JSON leaves them out: the assistant's message as one block.
    std::vector<AgentTaskPreviewBlock> blocks = defaultBlocks(latestAssistantMessage);
    std::optional<Date> turnStartedAt;
    std::optional<Date> turnCompletedAt;
    std::optional<AgentUserInputRequest> pendingUserInput;

    static std::vector<AgentTaskPreviewBlock> defaultBlocks(const std::string& message);

    VELK_DEFAULTED(blocks);
    VELK_RECORD(AgentTaskPreview, taskID, title, latestUserMessage, latestAssistantMessage, blocks,
                turnStartedAt, turnCompletedAt, pendingUserInput);
};
VELK_CODER(AgentTaskPreview);

} // namespace velk
