#pragma once

// Between the vocabulary of the Claude service and the common client model that controllers speak.

#include "domain/agent/claude_action.hpp"
#include "domain/client/action.hpp"

namespace velk {

ClientStateSnapshot claudeClientState(const ClaudeStateSnapshot& state);
/// Throws `ClientActionError`.
ClaudeAction claudeActionFor(const ClientAction& action, const ClaudeStateSnapshot& state);
ClientActionResult clientActionResult(const ClaudeActionResult& result);

} // namespace velk
