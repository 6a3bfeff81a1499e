#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/claude_application.hpp"
#include "VELK_Zarn_Host/clients/claude/window/open_control.hpp"
#include "domain/agent/codex_state.hpp"

namespace velk::claude {

/// Operates the composer's model, effort and permission controls, and remembers which one a controller has
/// open. One operation at a time.
class ComposerMenus {
public:
    using Navigation = CodexComposerNavigationSnapshot;

    explicit ComposerMenus(ClaudeApplication& claude) : claude_(claude) {}

    /// Opens the control. If it is open already, chooses the option of this title or else the highlighted
    /// one; a slider is closed.
    Task<Navigation> activateComposerControl(std::string targetID, std::optional<std::string> optionTitle);
    /// Steps a slider, or moves the highlight, which Claude does not see.
    Task<Navigation> navigateComposer(std::int64_t delta);
    Task<Navigation> cancelComposerControl();
    /// For an operation that closes the open control on its way.
    void forgetOpenControl() { session_.reset(); }

    /// Closes whatever is open and tells which composer is on show.
    Task<ClaudeComposerTarget> prepareVisibleComposerTarget();
    Task<> selectPermissionMode(std::string title);
    Task<> toggleFastMode();

private:
    struct ClaudeOpenNavigationSession {
        ComposerControl control{};
        ClaudeComposerTarget composerTarget;
        OpenControl shown;
        std::optional<std::size_t> highlight;
    };

    Task<Navigation> openSession(std::string targetID);
    Task<OpenControl> openComposerControl(ComposerControl control);
    Task<> choose(ComposerControl control, ClaudeMenuOption option);
    /// A stop during `step`, which follows the opening of a menu, still closes that menu.
    template <typename T>
    Task<T> closingOnStop(Task<T> step);
    Task<> closeWhatIsOpen();
    Task<> forgetClosedControl();
    Task<Navigation> navigationSnapshot();
    Navigation endSession(std::string title);

    ClaudeApplication& claude_;
    ComposerControl lastOpened_ = ComposerControl::reasoning;
    std::optional<ClaudeOpenNavigationSession> session_;
};

} // namespace velk::claude
