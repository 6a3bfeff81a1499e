#pragma once

#include "VELK_Zarn_Host/clients/codex/window/composer_controls.hpp"
#include "VELK_Zarn_Host/clients/codex/window/composer_error.hpp"
#include "VELK_Zarn_Host/clients/codex/window/composer_locator.hpp"
#include "domain/agent/codex_state.hpp"
#include "observability/center.hpp"
#include "platform/desktop_services.hpp"

namespace velk {

/// Operates the visible composer as the user would, for what neither the App Server nor the IPC socket
/// offers. One operation at a time. Throws `CodexForegroundComposerError`.
class CodexForegroundComposerBridge : Pinned {
public:
    CodexForegroundComposerBridge(DesktopServices desktop, ObservabilityCenter& observability)
        : desktop_(desktop), observability_(observability) {}

    bool isCodexFrontmost() const;
    ProcessID frontmostCodexProcessIdentifier() const;

    /// The text goes to whatever has the keyboard focus in Codex.
    Task<> pasteTranscript(std::string transcript);
    void postSubmitShortcut();

    /// Steps through the controls around the composer, or through the open menu of one.
    Task<CodexComposerNavigationSnapshot> navigateComposer(std::int64_t delta);
    Task<CodexComposerNavigationSnapshot> activateComposerControl();
    Task<CodexComposerNavigationSnapshot> cancelComposerControl();
    void resetComposerNavigation() { selectedNavigationTargetID_ = reasoningControlID; }

    /// One sentence about the last inspection or keystroke.
    const std::string& lastInspectionDetail() const { return lastInspectionDetail_; }

private:
    struct Controls {
        ProcessID process;
        AccessibilityElement application;
        ComposerNavigationTargets targets;
    };

    ProcessID requireInspectableCodex();
    Task<Controls> resolveNavigationTargets();
    void recordComposerSearch(const AccessibilitySemanticSearchResult& search, bool succeeded);
    std::size_t currentIndex(const ComposerNavigationTargets& targets) const;
    /// Looks at the controls again after `target` was operated, and keeps it selected.
    Task<CodexComposerNavigationSnapshot> selectAfterUse(Controls controls, ComposerNavigationTarget target);
    void postNavigationKey(KeyCode key, ProcessID process) const;
    void requireInputTrust() const;
    [[noreturn]] void failInspection(std::string_view detail);

    DesktopServices desktop_;
    ObservabilityCenter& observability_;
    CodexComposerLocator locator_;
    ComposerNavigationTargets cachedNavigationTargets_;
    std::string selectedNavigationTargetID_{reasoningControlID};
    std::string lastInspectionDetail_ = "not inspected";
};

} // namespace velk
