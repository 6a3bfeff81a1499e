#pragma once

#include "VELK_Zarn_Host/clients/claude/window/menu_options.hpp"
#include "VELK_Zarn_Host/clients/claude/window/window_context.hpp"

namespace velk::claude {

/// What a composer control shows once it is open: options, or for the effort perhaps a slider.
struct OpenControl {
    std::string title;
    MenuOptions options;
    std::optional<Element> slider;

    /// Absent while nothing is on show. `popup` is the control's pop-up as it was found before it opened.
    static std::optional<OpenControl> scan(WindowContext& context, ComposerControl control,
                                           const std::optional<Element>& popup);
};

/// Whether a menu or the effort slider is on show: what Escape would close.
bool showsOpenMenu(WindowContext& context);

enum class FastModeSwitch { pressed, refused, needsUsageCredits };

/// Presses the switch in the open model menu. Absent while none is on show.
std::optional<FastModeSwitch> pressFastModeSwitch(WindowContext& context);

} // namespace velk::claude
