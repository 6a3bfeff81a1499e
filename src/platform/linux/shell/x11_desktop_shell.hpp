#pragma once

#include "platform/desktop_shell.hpp"
#include "platform/linux/shell/window_arranger.hpp"
#include "platform/linux/x11/x11_lender.hpp"

#include <set>

namespace velk {

class X11DesktopShell final : public DesktopShell {
public:
    /// `home` is where the user's own icons are looked for. Lets go of the keys that every host which has
    /// since died held down.
    X11DesktopShell(EventLoop& loop, Path home);
    ~X11DesktopShell() override;

    const Signal<>& focusChanged() const override { return focusChanged_; }
    bool performWindowAction(WindowAction action) override { return windows_.perform(action); }
    bool toggleShowDesktop() override;
    bool postKey(Key key, bool down) override;
    Task<bool> lockScreen() override;
    Task<std::optional<Bytes>> applicationIcon(InstalledApplication application, int side) override;

private:
    /// Before a press and after a release, so that a kill never leaves a held key unrecorded.
    void recordHeldKeys();
    void releaseKeysOfTheDead();

    EventLoop& loop_;
    Path home_;
    X11Connection x11_;
    X11Lender lender_{x11_};
    std::set<xcb_keycode_t> heldKeys_;
    std::vector<std::uint32_t> recordedKeys_;
    WindowArranger windows_;
    Signal<> focusChanged_;
    X11DeathWatch deathWatch_{loop_, lender_, X11Lender::heldKeysProperty,
                              [this] { releaseKeysOfTheDead(); }};
    Subscription events_;
};

} // namespace velk
