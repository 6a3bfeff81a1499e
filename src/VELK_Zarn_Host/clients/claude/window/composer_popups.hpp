#pragma once

#include "VELK_Zarn_Host/clients/claude/window/composer_state.hpp"
#include "VELK_Zarn_Host/clients/claude/window/elements.hpp"

namespace velk::claude {

/// The composer's controls, under the names by which controllers ask for them.
VELK_ENUM(ComposerControl, model, reasoning, permissions);

struct ClaudeComposerPopups {
    std::optional<Element> permission;
    Element model;
    Element effort;

    std::optional<Element> popup(ComposerControl control) const;
    /// Whether they show the option of this title as the one in force.
    bool showSelection(ComposerControl control, std::string_view optionTitle) const;
};

/// Only the effort pop-up says what it is; the others are known by standing before it.
std::optional<ClaudeComposerPopups> classifyComposerPopups(const AccessibilityElements& popups);

/// The pop-ups around a composer and what was found with them.
struct ComposerToolbar {
    Element root;
    ClaudeComposerPopups popups;
    std::optional<Element> fastModeIndicator;
    std::vector<std::string> modelTitles;
    std::vector<std::string> effortTitles;
    std::vector<std::string> permissionTitles;

    static std::optional<ComposerToolbar> find(const Element& composer, const Element& window,
                                               const Element& application);

    bool stillExists() const;
    ClaudeDesktopComposerState composerState() const;
};

} // namespace velk::claude
