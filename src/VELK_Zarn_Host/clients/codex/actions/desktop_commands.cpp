#include "VELK_Zarn_Host/clients/codex/actions/desktop_commands.hpp"

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "base/error_code.hpp"

namespace velk {
namespace {

using Failure = CodexActionFailure;
using ShortcutFailure = CodexKeyboardShortcutFailure;

const std::map<std::string, std::string> keymapCommandNames{
    {"navigateBack", "Back"}, {"navigateForward", "Forward"}, {"toggleSidebar", "Sidebar"}};

CodexActionError voiceFailure(const Error& cause) {
    if (hasCode(cause, ShortcutFailure::appLaunchTimedOut))
        return CodexActionError(Failure::timeout);
    if (hasCode(cause, ShortcutFailure::commandUnavailable))
        return {Failure::keyboardShortcutUnavailable, "Voice chat shortcut is disabled in ChatGPT"};
    if (hasCode(cause, ShortcutFailure::restartRequired))
        return {Failure::keyboardShortcutUnavailable, "Restart ChatGPT once to enable Voice"};
    return shortcutFailure(cause);
}

} // namespace

CodexActionError shortcutFailure(const Error& cause) {
    if (hasCode(cause, ShortcutFailure::accessibilityDenied))
        return CodexActionError(Failure::accessibilityDenied);
    return CodexActionError(hasCode(cause, ShortcutFailure::appUnavailable)
                                ? Failure::chatGPTMissing
                                : Failure::keyboardShortcutUnavailable);
}

Task<std::string> CodexDesktopCommands::invokeDesktopCommand(std::string commandID) {
    if (commandID == "client.focus")
        co_return co_await focus();
    if (commandID == "composer.togglePlanMode")
        co_return co_await settings_.togglePlanMode();
    if (commandID == CodexKeyboardShortcutController::voiceCommand)
        co_return co_await toggleVoice();
    co_return pressShortcut(commandID);
}

Task<std::string> CodexDesktopCommands::navigateComposer(std::int64_t delta) {
    if (delta == 0)
        throw CodexActionError(Failure::composerNavigationUnavailable);
    const auto control = co_await published(context_.channels.foregroundComposer.navigateComposer(delta));
    co_return "Composer: " + control.title;
}

Task<std::string> CodexDesktopCommands::activateComposerControl() {
    const auto control = co_await published(context_.channels.foregroundComposer.activateComposerControl());
    co_return (control.isMenuOpen ? "Opened " : "Selected ") + control.title;
}

Task<std::string> CodexDesktopCommands::cancelComposerControl() {
    const auto control = co_await published(context_.channels.foregroundComposer.cancelComposerControl());
    co_return (control.isMenuOpen ? "Could not close " : "Closed ") + control.title;
}

void CodexDesktopCommands::resetComposerNavigation() {
    context_.channels.foregroundComposer.resetComposerNavigation();
    context_.state.update([](CodexStateSnapshot& state) { state.composerNavigation.reset(); });
}

Task<std::string> CodexDesktopCommands::focus() {
    try {
        co_await context_.channels.applicationActivator.activate(std::string(codexBundleIdentifier));
    } catch (const Error&) {
        throw CodexActionError(Failure::chatGPTMissing);
    }
    co_return "Brought Codex to the front";
}

Task<std::string> CodexDesktopCommands::toggleVoice() {
    try {
        co_return "Voice chat toggled: " + co_await context_.channels.keyboardShortcuts.toggleRealtimeVoice();
    } catch (const Error& error) {
        throw voiceFailure(error);
    }
}

std::string CodexDesktopCommands::pressShortcut(const std::string& commandID) {
    const std::string* name = lookUp(keymapCommandNames, commandID);
    if (!name)
        throw CodexActionError(Failure::keyboardShortcutUnavailable);
    try {
        context_.channels.keyboardShortcuts.ensureRealtimeVoiceBinding(false);
        return *name + ": " + context_.channels.keyboardShortcuts.postCommandShortcut(commandID);
    } catch (const Error& error) {
        throw shortcutFailure(error);
    }
}

Task<CodexComposerNavigationSnapshot>
CodexDesktopCommands::published(Task<CodexComposerNavigationSnapshot> operation) {
    try {
        const CodexComposerNavigationSnapshot control = co_await operation;
        context_.state.update([&](CodexStateSnapshot& state) { state.composerNavigation = control; });
        co_return control;
    } catch (const Error& error) {
        throw CodexActionError(hasCode(error, CodexForegroundComposerFailure::accessibilityDenied)
                                   ? Failure::accessibilityDenied
                                   : Failure::composerNavigationUnavailable);
    }
}

} // namespace velk
