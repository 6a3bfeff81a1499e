#pragma once

#include "domain/agent/codex_action.hpp"

namespace velk {

/// The sentence of a failure that brings none of its own.
std::string_view errorDescription(CodexActionFailure failure);
using CodexActionError = CodedError<CodexActionFailure>;

} // namespace velk
