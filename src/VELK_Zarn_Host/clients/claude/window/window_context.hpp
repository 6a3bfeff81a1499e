#pragma once

#include "VELK_Zarn_Host/clients/claude/window/composer_popups.hpp"

namespace velk::claude {

/// The elements around the composer that is on show. Each is searched for once, so that the look that every
/// refresh takes costs only a few reads.
class WindowContext {
public:
    WindowContext(Element application, Element window, Element composer);

    const Element& application() const { return application_; }
    const Element& window() const { return window_; }
    const Element& composer() const { return composer_; }
    /// Null while the composer has no pop-ups.
    const ComposerToolbar* toolbar();
    /// The open menu, else the composer's pane, where a menu that has not taken the focus may be.
    Element menuRoot() const;

    ClaudeComposerTarget composerTarget();
    ClaudeVisibleComposerInspection inspect();

    /// What the user has typed, without the placeholder.
    std::string composerText() const;
    bool isSendButtonDisabled() const;

private:
    Element application_;
    Element window_;
    Element composer_;
    Element mainPane_;
    std::optional<Element> urlCarrier_;
    std::optional<ComposerToolbar> toolbar_;
};

/// The text element that has the focus, else the one in the lower half of the window. A search adds its event
/// to `reports`.
std::optional<Element> findComposer(const Element& application, const Element& window,
                                    std::vector<ObservabilityEvent>& reports);

} // namespace velk::claude
