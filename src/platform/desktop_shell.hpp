#pragma once

#include "base/bytes.hpp"
#include "platform/workspace.hpp"

namespace velk {

/// What the desktop itself offers, apart from any application. Each operation says whether it was accepted.
/// Main thread.
class DesktopShell : Pinned {
public:
    enum class WindowAction { tileLeft, tileRight, maximize, restore, minimize };
    /// The keys that open something of the desktop's own.
    enum class Key { screenshot, overview, search, assistant };

    virtual ~DesktopShell() = default;

    /// On the focused window. Restoring undoes tiling and maximising.
    virtual bool performWindowAction(WindowAction action) = 0;
    /// Emitted when another window, or none, has got the focus.
    virtual const Signal<>& focusChanged() const = 0;
    virtual bool toggleShowDesktop() = 0;
    virtual bool postKey(Key key, bool down) = 0;
    virtual Task<bool> lockScreen() = 0;

    /// A square PNG; absent when the application has no icon that can be read.
    virtual Task<std::optional<Bytes>> applicationIcon(InstalledApplication application, int side) = 0;
};

} // namespace velk
