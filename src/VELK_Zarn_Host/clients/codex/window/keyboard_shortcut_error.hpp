#pragma once

#include "base/error.hpp"

#include <string_view>

namespace velk {

enum class CodexKeyboardShortcutFailure {
    accessibilityDenied,
    appUnavailable,
    appLaunchTimedOut,
    commandUnavailable,
    invalidAccelerator,
    invalidKeymap,
    eventCreationFailed,
    restartRequired,
};

std::string_view errorDescription(CodexKeyboardShortcutFailure failure);
using CodexKeyboardShortcutError = CodedError<CodexKeyboardShortcutFailure>;

} // namespace velk
