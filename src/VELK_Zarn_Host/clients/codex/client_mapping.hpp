#pragma once

// Between the vocabulary of the Codex service and the common client model that controllers speak.

#include "domain/agent/codex_action.hpp"
#include "domain/client/action.hpp"

namespace velk {

ClientStateSnapshot codexClientState(const CodexStateSnapshot& state);
/// Throws `ClientActionError`.
CodexAction codexActionFor(const ClientAction& action, const CodexStateSnapshot& state);
ClientActionResult clientActionResult(const CodexActionResult& result);

} // namespace velk
