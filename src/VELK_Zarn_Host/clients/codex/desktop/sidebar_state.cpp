#include "VELK_Zarn_Host/clients/codex/desktop/sidebar_state.hpp"

namespace velk {
namespace {

constexpr std::string_view pinnedKey = "pinnedThreadIds";
constexpr std::string_view orderKey = "sidebarThreadOrder";
constexpr std::string_view unreadKey = "unreadThreadIds";
constexpr std::string_view newlyCreatedKey = "newlyCreatedThreadIds";

template <typename Container>
Container threadIDs(const Json& list) {
    Container ids;
    for (const Json& element : list.elements()) {
        if (const auto id = element.string())
            ids.insert(ids.end(), *id);
    }
    return ids;
}

ChatGPTSidebarState readState(const Path& file) {
    std::optional<Json> json;
    try {
        json = Json::tryParse(readFile(file));
    } catch (const FileError&) {
        throw ChatGPTSidebarStateError(ChatGPTSidebarStateFailure::unavailable);
    }
    if (!json || !json->object())
        throw ChatGPTSidebarStateError(ChatGPTSidebarStateFailure::invalidFormat);
    return {threadIDs<std::vector<std::string>>((*json)[pinnedKey]),
            threadIDs<std::vector<std::string>>((*json)[orderKey]),
            threadIDs<CodexThreadIDs>((*json)[unreadKey]),
            threadIDs<CodexThreadIDs>((*json)[newlyCreatedKey])};
}

} // namespace

std::string_view errorDescription(ChatGPTSidebarStateFailure failure) {
    return failure == ChatGPTSidebarStateFailure::unavailable
               ? "ChatGPT's sidebar state could not be read"
               : "ChatGPT's sidebar state has an unknown format";
}

Task<ChatGPTSidebarState> ChatGPTSidebarStateReader::read() const {
    return offMain([file = stateURL] { return readState(file); });
}

} // namespace velk
