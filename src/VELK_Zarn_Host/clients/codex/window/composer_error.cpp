#include "VELK_Zarn_Host/clients/codex/window/composer_error.hpp"

namespace velk {

std::string_view errorDescription(CodexForegroundComposerFailure failure) {
    using enum CodexForegroundComposerFailure;
    switch (failure) {
    case accessibilityDenied:
        return "Allow VELK Zarn Host to control Codex in Accessibility settings";
    case appUnavailable:
        return "Codex is not running";
    case composerUnavailable:
        return "The visible Codex composer could not be verified";
    case insertionFailed:
        return "Codex did not accept the transcript in its visible composer";
    case sendFailed:
        return "Codex did not accept its composer submit shortcut";
    }
    return {};
}

} // namespace velk
