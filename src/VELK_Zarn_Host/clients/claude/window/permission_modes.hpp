#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::claude {

namespace permission_mode {
inline constexpr char manual[] = "default";
inline constexpr char plan[] = "plan";
} // namespace permission_mode

/// The mode that a text in Claude's window names.
std::optional<std::string> permissionModeID(std::string_view title);
/// The mode's title in Claude's menu. The identifier's case does not matter.
std::optional<std::string> permissionTitle(std::string_view modeID);

} // namespace velk::claude
