#include "domain/agent/task_preview.hpp"

namespace velk {

AgentTaskPreviewBlock AgentTaskPreviewBlock::markdownBlock(std::string text, std::string id) {
    return {.id = std::move(id), .kind = AgentTaskPreviewBlockKind::markdown, .markdown = std::move(text)};
}

AgentTaskPreviewBlock AgentTaskPreviewBlock::image(std::string assetToken, std::string id, std::string title,
                                                   std::string mediaType, std::int64_t byteCount) {
    return {.id = std::move(id),
            .kind = AgentTaskPreviewBlockKind::image,
            .assetToken = std::move(assetToken),
            .title = std::move(title),
            .mediaType = std::move(mediaType),
            .byteCount = byteCount};
}

AgentTaskPreviewBlock AgentTaskPreviewBlock::file(std::string assetToken, std::string id, std::string title,
                                                  std::string mediaType, std::int64_t byteCount) {
    auto block =
        image(std::move(assetToken), std::move(id), std::move(title), std::move(mediaType), byteCount);
    block.kind = AgentTaskPreviewBlockKind::file;
    return block;
}

std::vector<AgentTaskPreviewBlock> AgentTaskPreview::defaultBlocks(const std::string& message) {
    return {AgentTaskPreviewBlock::markdownBlock(message, "markdown-0")};
}

Json JsonCoder<AgentTaskPreview>::encode(const AgentTaskPreview& value, const JsonOptions& options) {
    return coding::RecordCoder<AgentTaskPreview>::encode(value, options);
}

AgentTaskPreview JsonCoder<AgentTaskPreview>::decode(const Json& json, const JsonOptions& options) {
    auto preview = coding::RecordCoder<AgentTaskPreview>::decode(json, options);
    if (json["blocks"].isNull())
        preview.blocks = AgentTaskPreview::defaultBlocks(preview.latestAssistantMessage);
    return preview;
}

} // namespace velk
