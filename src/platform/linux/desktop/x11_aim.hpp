#pragma once

#include "platform/input_device.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace velk {

/// X11 cannot post to one process, only to wherever the user's input goes. While this exists, the server
/// listens to no other client, so what it has confirmed stays true until the events are posted.
class [[nodiscard]] X11Aim : Pinned {
public:
    X11Aim(X11Connection& x11, AutomationTarget target);
    ~X11Aim();

    /// Focuses one of the target's windows if need be; false when keys would go elsewhere.
    bool takeKeyboard();
    /// Whether the target's window is the one that shows at this place.
    bool isUnder(std::int16_t x, std::int16_t y);

private:
    bool hasFocus();
    bool isKeyboardGrabbed();
    bool ownsTopmostPopup();

    X11Connection& x11_;
    std::optional<ProcessID> process_;
};

} // namespace velk
