#include "VELK_Zarn_Host/clients/claude/service/catalogs.hpp"

#include "VELK_Zarn_Host/clients/claude/window/permission_modes.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"

#include <map>
#include <set>
#include <span>

namespace velk::claude {
namespace {

constexpr char modelPrefix[] = "claude-";
constexpr char preferredEffort[] = "high";
/// Of the models and of the efforts that the session files name, the newest this many: each model carries
/// every effort, so more would cost their product at every refresh and in every state sent.
constexpr std::size_t maximumStoredIdentifiers = 32;

using Identifiers = std::set<std::string>;

void add(Identifiers& identifiers, const std::optional<std::string>& identifier) {
    if (identifier)
        identifiers.insert(*identifier);
}

/// The records come newest first.
Identifiers stored(const SessionRecords& records,
                   std::optional<std::string> ClaudeDesktopSessionRecord::* field) {
    Identifiers identifiers;
    for (const auto& record : records) {
        if (identifiers.size() == maximumStoredIdentifiers)
            break;
        add(identifiers, record.*field);
    }
    return identifiers;
}

std::vector<CodexReasoningEffortDescriptor> efforts(const SessionRecords& records,
                                                    const ClaudeDesktopComposerState& composer) {
    Identifiers known = stored(records, &ClaudeDesktopSessionRecord::effort);
    for (const std::string& title : composer.effortTitles)
        known.insert(effortFromTitle(title));
    if (const std::string shown = effortFromTitle(composer.effortTitle); !shown.empty())
        known.insert(shown);

    std::vector<CodexReasoningEffortDescriptor> descriptors;
    for (const std::string& effort : known)
        descriptors.push_back({effort, reasoningEffortTitle(effort)});
    return descriptors;
}

} // namespace

std::string modelDisplayName(const std::string& modelID) {
    const std::string bare = text::replacing(modelID, modelPrefix, "");
    const auto pieces = text::split(bare, '-');
    if (pieces.empty())
        return modelID;
    const std::string version = text::join(std::span(pieces).subspan(1), ".");
    // A single piece, so the effort's rule serves: only its first letter raised.
    return reasoningEffortTitle(pieces.front()) + (version.empty() ? "" : " " + version);
}

std::optional<std::string> modelIDFromTitle(std::string_view title) {
    static const Regex separators("[^a-z0-9.]+");
    static const Regex outerHyphens(R"(\A-+|-+\z)");
    const std::string name = text::lowercased(title.substr(0, title.find("·")));
    const std::string id =
        outerHyphens.replaceAll(text::replacing(separators.replaceAll(name, "-"), ".", "-"), "");
    if (id.empty())
        return std::nullopt;
    return id.starts_with(modelPrefix) ? id : modelPrefix + id;
}

std::string effortFromTitle(std::string_view title) {
    std::string shown = text::lowercased(text::trimmed(title));
    for (const char* effort : {"low", "medium", "high", "max"}) {
        if (text::contains(shown, effort))
            return effort;
    }
    return shown;
}

std::vector<CodexModelDescriptor>
makeModelCatalog(const SessionRecords& records, const std::optional<ClaudeDesktopComposerState>& composer) {
    const auto shown = composer.value_or(ClaudeDesktopComposerState());
    std::map<std::string, std::string> names;
    for (const std::string& title : shown.modelTitles) {
        if (const auto id = modelIDFromTitle(title))
            names.emplace(*id, title);
    }
    Identifiers others = names.empty() ? stored(records, &ClaudeDesktopSessionRecord::model) : Identifiers();
    add(others, modelIDFromTitle(shown.modelTitle));
    for (const std::string& id : others)
        names.emplace(id, modelDisplayName(id));

    const auto supported = efforts(records, shown);
    std::optional<std::string> defaultEffort;
    for (const auto& effort : supported) {
        if (!defaultEffort || effort.id == preferredEffort)
            defaultEffort = effort.id;
    }

    std::vector<CodexModelDescriptor> catalog;
    for (const auto& [id, name] : names) {
        catalog.push_back({.id = id,
                           .displayName = name,
                           .description = "Claude Desktop model",
                           .isDefault = !records.empty() && records.front().model == id,
                           .defaultReasoningEffort = defaultEffort,
                           .supportedReasoningEfforts = supported});
    }
    return catalog;
}

std::vector<CodexPermissionDescriptor>
makePermissionCatalog(const SessionRecords& records,
                      const std::optional<ClaudeDesktopComposerState>& composer) {
    Identifiers known = stored(records, &ClaudeDesktopSessionRecord::permissionMode);
    if (composer) {
        for (const std::string& title : composer->permissionTitles)
            add(known, permissionModeID(title));
        add(known, permissionModeID(composer->permissionTitle.value_or("")));
    }

    std::vector<CodexPermissionDescriptor> catalog;
    for (const std::string& id : known) {
        if (const auto title = permissionTitle(id))
            catalog.push_back({id, *title, "Claude Desktop permission mode"});
    }
    return catalog;
}

} // namespace velk::claude
