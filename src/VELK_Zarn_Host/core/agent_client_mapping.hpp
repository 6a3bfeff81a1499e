#pragma once

// What the agent clients share when they translate to and from the common client model.

#include "domain/agent/codex_state.hpp"
#include "domain/client/action.hpp"

namespace velk {

/// Each piece between hyphens with only its first letter in upper case, joined by spaces: "x-high" is "X
/// High", and "think hard", one piece, is "Think hard".
std::string reasoningEffortTitle(std::string_view effort);

/// The states of the settings and approval behaviours, by behaviour id.
std::map<std::string, ClientBehaviorState>
agentBehaviorStates(const std::vector<CodexModelDescriptor>& models,
                    const std::optional<std::string>& selectedModelID,
                    const std::optional<std::string>& selectedReasoningEffort,
                    const std::vector<CodexPermissionDescriptor>& permissions,
                    const std::optional<std::string>& selectedPermissionID, bool isFastModeEnabled);

/// A task's title and folder are the agent's to choose, of any length, and each goes to every controller in
/// every state: they are cut at a whole character, as a controller's name is. A key shows a few words of the
/// title; a folder keeps all that the longest path of the system holds.
namespace TaskTextLimits {
inline constexpr std::size_t maximumTitleCharacters = 256;
inline constexpr std::size_t maximumTitleBytes = 1024;
inline constexpr std::size_t maximumFolderBytes = 4096;
} // namespace TaskTextLimits
std::string boundedTaskTitle(std::string_view title);
std::string boundedTaskFolder(std::string_view folder);

/// Notes in their metadata which keys the tasks take: in the order given, and in that of recency.
void assignTaskPositions(std::vector<ClientResource>& tasks);

/// Whether the controller addresses tasks by identity, which no change of the slots can make stale.
bool usesRecentTaskOrder(const ClientAction& action);
/// Throws `ClientActionError` unless the action is for this client and was made against its present slots.
void validateAgentAction(const ClientAction& action, const ClientID& clientID, std::uint64_t mappingRevision);
/// The answer to an action that could not be translated.
ClientActionResult refusal(const ClientAction& action, UUID requestID, const ClientActionError& error);
/// The key of "client.slot.0" to "client.slot.5".
std::optional<std::int64_t> visibleSlotIndex(std::string_view behaviorID);
/// The effort to go with a newly chosen model: the present one if it supports that, else its own; none for
/// a model that supports none.
std::optional<std::string> reasoningEffortFor(const CodexModelDescriptor& model,
                                              const std::optional<std::string>& present);

} // namespace velk
