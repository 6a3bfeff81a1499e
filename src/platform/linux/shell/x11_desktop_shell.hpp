#pragma once

#include "platform/desktop_shell.hpp"
#include "platform/linux/shell/window_arranger.hpp"

namespace velk {

class X11DesktopShell final : public DesktopShell {
public:
    /// `home` is where the user's own icons are looked for.
    X11DesktopShell(EventLoop& loop, Path home);

    const Signal<>& focusChanged() const override { return focusChanged_; }
    bool performWindowAction(WindowAction action) override { return windows_.perform(action); }
    bool toggleShowDesktop() override;
    bool postKey(Key key, bool down) override;
    Task<bool> lockScreen() override;
    Task<std::optional<Bytes>> applicationIcon(InstalledApplication application, int side) override;

private:
    Path home_;
    X11Connection x11_;
    WindowArranger windows_;
    Signal<> focusChanged_;
    Subscription events_;
};

} // namespace velk
