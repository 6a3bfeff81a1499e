#pragma once

#include "base/json.hpp"
#include "base/time.hpp"
#include "platform/app_info.hpp"

namespace velk {

std::string hostDisplayName(const AppInfo& info);
std::string hostVersionText(const AppInfo& info);
/// A value of the information dictionary, trimmed. Absent unless it is a URL.
std::optional<std::string> configuredURL(const Json& value);

/// "048 213"
std::string formattedPairingCode(std::string_view code);
/// "4:59", and never below zero.
std::string countdownText(double seconds);
/// In decimal units: "148 MB".
std::string byteCountText(std::uint64_t bytes);
/// In the user's time zone.
std::string timeOfDayText(Date date);
/// Between 0 and 1, whatever was reported.
double clampedFraction(double fraction);

} // namespace velk
