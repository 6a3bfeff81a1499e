#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/claude_application.hpp"

namespace velk::claude {

/// Starts a spoken conversation in a new chat, and ends it. One toggle at a time.
class VoiceChat {
public:
    explicit VoiceChat(ClaudeApplication& claude) : claude_(claude) {}

    Task<> toggleVoiceChat();

private:
    class NewChatSearch;

    Task<> startVoiceChat();
    Task<bool> selectChatMode();
    Task<bool> pressUseVoiceMode(NewChatSearch& search);

    ClaudeApplication& claude_;
    bool nextVoiceActionIsStop_ = false;
};

} // namespace velk::claude
