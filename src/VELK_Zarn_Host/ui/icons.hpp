#pragma once

#include "VELK_Zarn_Host/ui/theme.hpp"

namespace velk {

/// Our own glyph for a symbol's name, sharp at any scale. A name that we do not know gets that of its family
/// ("folder" for "folder.fill"), or a dashed square.
QIcon symbolIcon(std::string_view name, Tint tint);
QIcon applicationIcon();
/// With a red or an orange badge, or none.
QIcon trayIcon(std::optional<Tint> badge);

} // namespace velk
