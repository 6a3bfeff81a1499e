#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

#include <functional>

namespace velk {
namespace {

constexpr std::size_t keyCount = 6;

template <typename Descriptor, typename Title>
std::vector<ClientOption> optionsOf(const std::vector<Descriptor>& descriptors, Title title) {
    std::vector<ClientOption> options;
    for (const Descriptor& descriptor : descriptors)
        options.push_back({descriptor.id, std::invoke(title, descriptor), descriptor.description});
    return options;
}

std::vector<ClientOption> effortOptions(const std::vector<CodexModelDescriptor>& models,
                                        const std::optional<std::string>& selectedID) {
    if (models.empty())
        return {};
    const auto* selected = selectedID ? findBy(models, &CodexModelDescriptor::id, *selectedID) : nullptr;
    return optionsOf((selected ? *selected : models.front()).supportedReasoningEfforts,
                     [](const auto& effort) { return reasoningEffortTitle(effort.id); });
}

void numberLeading(const std::vector<ClientResource*>& tasks, const std::string& key) {
    for (std::size_t index = 0; index < std::min(tasks.size(), keyCount); ++index)
        tasks[index]->metadata[key] = std::to_string(index);
}

} // namespace

std::string reasoningEffortTitle(std::string_view effort) {
    std::vector<std::string> pieces;
    for (const std::string_view piece : text::split(effort, '-')) {
        const std::string_view first = text::firstCharacters(piece, 1);
        pieces.push_back(text::uppercased(first) + text::lowercased(piece.substr(first.size())));
    }
    return text::join(pieces, " ");
}

std::map<std::string, ClientBehaviorState>
agentBehaviorStates(const std::vector<CodexModelDescriptor>& models,
                    const std::optional<std::string>& selectedModelID,
                    const std::optional<std::string>& selectedReasoningEffort,
                    const std::vector<CodexPermissionDescriptor>& permissions,
                    const std::optional<std::string>& selectedPermissionID, bool isFastModeEnabled) {
    const ClientBehaviorState states[]{
        {.behaviorID = "settings.model",
         .options = optionsOf(models, &CodexModelDescriptor::displayName),
         .selectedOptionID = selectedModelID},
        {.behaviorID = "settings.reasoning",
         .options = effortOptions(models, selectedModelID),
         .selectedOptionID = selectedReasoningEffort},
        {.behaviorID = "settings.permissions",
         .options = optionsOf(permissions, &CodexPermissionDescriptor::title),
         .selectedOptionID = selectedPermissionID},
        {.behaviorID = "composer.toggleFastMode", .isActive = isFastModeEnabled, .value = isFastModeEnabled},
        {.behaviorID = "approval.approve"},
        {.behaviorID = "approval.decline"}};
    std::map<std::string, ClientBehaviorState> byID;
    for (const ClientBehaviorState& state : states)
        byID.emplace(state.behaviorID, state);
    return byID;
}

std::string boundedTaskTitle(std::string_view title) {
    using namespace TaskTextLimits;
    return std::string(text::firstCharacters(title, maximumTitleCharacters, maximumTitleBytes));
}

std::string boundedTaskFolder(std::string_view folder) {
    using namespace TaskTextLimits;
    return std::string(text::firstCharacters(folder, maximumFolderBytes, maximumFolderBytes));
}

void assignTaskPositions(std::vector<ClientResource>& tasks) {
    std::vector<ClientResource*> ordered;
    for (ClientResource& task : tasks)
        ordered.push_back(&task);
    numberLeading(ordered, ClientResourceMetadataKey::taskSidebarIndex);
    std::ranges::sort(ordered, [](const ClientResource* left, const ClientResource* right) {
        return std::tie(right->updatedAt, left->id) < std::tie(left->updatedAt, right->id);
    });
    numberLeading(ordered, ClientResourceMetadataKey::taskRecentIndex);
}

bool usesRecentTaskOrder(const ClientAction& action) {
    return action.value && (*action.value)["taskKeyOrder"].stringView() == "recent";
}

void validateAgentAction(const ClientAction& action, const ClientID& clientID,
                         std::uint64_t mappingRevision) {
    if (action.clientID != clientID)
        throw ClientActionError(ClientActionFailure::unknownClient, "Wrong adapter");
    if (!usesRecentTaskOrder(action) &&
        action.expectedMappingRevision.value_or(mappingRevision) != mappingRevision)
        throw ClientActionError(ClientActionFailure::verificationFailed,
                                "Task mapping changed; refresh and try again");
}

ClientActionResult refusal(const ClientAction& action, UUID requestID, const ClientActionError& error) {
    return {
        .requestID = requestID, .clientID = action.clientID, .detail = error.what(), .failure = error.code()};
}

std::optional<std::int64_t> visibleSlotIndex(std::string_view behaviorID) {
    constexpr std::string_view prefix = "client.slot.";
    if (!behaviorID.starts_with(prefix))
        return std::nullopt;
    const auto index = text::parseSignedInteger(behaviorID.substr(prefix.size()));
    return index && *index >= 0 && std::cmp_less(*index, keyCount) ? index : std::nullopt;
}

std::optional<std::string> reasoningEffortFor(const CodexModelDescriptor& model,
                                              const std::optional<std::string>& present) {
    const auto& supported = model.supportedReasoningEfforts;
    // A default alone is no effort that the model would take.
    if (supported.empty())
        return std::nullopt;
    if (present && findBy(supported, &CodexReasoningEffortDescriptor::id, *present))
        return present;
    return model.defaultReasoningEffort ? model.defaultReasoningEffort : supported.front().id;
}

} // namespace velk
