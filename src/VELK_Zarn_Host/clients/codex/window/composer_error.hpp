#pragma once

#include "base/error.hpp"

#include <string_view>

namespace velk {

enum class CodexForegroundComposerFailure {
    accessibilityDenied,
    appUnavailable,
    composerUnavailable,
    insertionFailed,
    sendFailed
};

std::string_view errorDescription(CodexForegroundComposerFailure failure);
using CodexForegroundComposerError = CodedError<CodexForegroundComposerFailure>;

} // namespace velk
