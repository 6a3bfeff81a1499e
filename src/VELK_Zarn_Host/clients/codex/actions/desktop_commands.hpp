#pragma once

#include "VELK_Zarn_Host/clients/codex/action_error.hpp"
#include "VELK_Zarn_Host/clients/codex/service/thread_settings.hpp"

namespace velk {

/// What a controller is told when a shortcut could not be pressed.
CodexActionError shortcutFailure(const Error& cause);

/// The commands of the Codex window and the controls around its composer. Each gives the text of its result
/// or throws `CodexActionError`.
class CodexDesktopCommands {
public:
    CodexDesktopCommands(CodexServiceContext context, CodexThreadSettings& settings)
        : context_(context), settings_(settings) {}

    Task<std::string> invokeDesktopCommand(std::string commandID);

    Task<std::string> navigateComposer(std::int64_t delta);
    Task<std::string> activateComposerControl();
    Task<std::string> cancelComposerControl();
    void resetComposerNavigation();

private:
    Task<std::string> focus();
    Task<std::string> toggleVoice();
    std::string pressShortcut(const std::string& commandID);
    Task<CodexComposerNavigationSnapshot> published(Task<CodexComposerNavigationSnapshot> operation);

    CodexServiceContext context_;
    CodexThreadSettings& settings_;
};

} // namespace velk
