#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/composer_actions.hpp"
#include "VELK_Zarn_Host/clients/claude/bridge/composer_menus.hpp"
#include "VELK_Zarn_Host/clients/claude/bridge/task_switcher.hpp"
#include "VELK_Zarn_Host/clients/claude/bridge/voice_chat.hpp"

namespace velk::claude {

/// Everything through which the client touches Claude Desktop itself.
struct ClaudeDesktopAccessibilityBridge {
    ClaudeDesktopAccessibilityBridge(HostContext context, DesktopServices desktop)
        : application(context, desktop) {}

    ClaudeApplication application;
    TaskSwitcher tasks{application};
    ComposerActions composer{application};
    ComposerMenus menus{application};
    VoiceChat voice{application};
};

} // namespace velk::claude
