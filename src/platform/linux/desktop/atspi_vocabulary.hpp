#pragma once

// AT-SPI's roles and actions under the names that the Mac gives them.

#include <glib.h>
// After GLib, whose macros it uses.
#include <atspi/atspi-constants.h>

#include <bitset>
#include <string>
#include <string_view>

namespace velk {

using AtspiStates = std::bitset<64>;

std::string_view macRole(std::int64_t role, const AtspiStates& states);
/// Empty for an action that the Mac has no name for.
std::string_view macAction(std::string_view action);

} // namespace velk
