#include "VELK_Zarn_Host/clients/codex/window/keyboard_shortcut_error.hpp"

namespace velk {

std::string_view errorDescription(CodexKeyboardShortcutFailure failure) {
    using enum CodexKeyboardShortcutFailure;
    switch (failure) {
    case accessibilityDenied:
        return "VELK Zarn Host is not allowed to press keys";
    case appUnavailable:
        return "Codex is not running";
    case appLaunchTimedOut:
        return "Codex did not start in time";
    case commandUnavailable:
        return "Codex has no shortcut for this command";
    case invalidAccelerator:
        return "The Codex shortcut cannot be typed on this keyboard";
    case invalidKeymap:
        return "Codex's keybindings.json could not be read";
    case eventCreationFailed:
        return "The shortcut could not be sent to Codex";
    case restartRequired:
        return "Codex must be restarted to learn its new shortcut";
    }
    return {};
}

} // namespace velk
