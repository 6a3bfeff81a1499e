#include "VELK_Zarn_Host/ui/model/formatting.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"
#include "domain/link/versions.hpp"

#include <fmt/core.h>

#include <ctime>

namespace velk {

std::string hostDisplayName(const AppInfo& info) {
    return info["CFBundleDisplayName"].string().value_or("VELK Zarn Host");
}

std::string hostVersionText(const AppInfo& info) {
    return ControllerSoftwareVersion::fromBundle(info["CFBundleShortVersionString"], info["CFBundleVersion"])
        .displayString();
}

std::optional<std::string> configuredURL(const Json& value) {
    const std::string url(text::trimmed(value.string().value_or("")));
    return text::words(url).size() == 1 && text::contains(url, ":") ? std::optional(url) : std::nullopt;
}

std::string formattedPairingCode(std::string_view code) {
    return code.size() == 6 ? fmt::format("{} {}", code.substr(0, 3), code.substr(3)) : std::string(code);
}

std::string countdownText(double seconds) {
    const auto whole = saturatingCast<std::uint32_t>(std::ceil(seconds));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string byteCountText(std::uint64_t bytes) {
    if (bytes == 0)
        return "Zero KB";
    if (bytes < 1000)
        return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
    const auto count = static_cast<double>(bytes);
    if (count < 999.5e3)
        return fmt::format("{:.0f} KB", count / 1e3);
    if (count < 999.5e6)
        return fmt::format("{:.0f} MB", count / 1e6);
    return fmt::format("{:.2f} GB", count / 1e9);
}

std::string timeOfDayText(Date date) {
    const std::time_t seconds = saturatingCast<std::time_t>(date.secondsSince1970);
    std::tm local{};
    std::array<char, 64> buffer{};
    if (::localtime_r(&seconds, &local))
        std::strftime(buffer.data(), buffer.size() - 1, "%X", &local);
    return buffer.data();
}

double clampedFraction(double fraction) {
    return fraction > 0 ? std::min(fraction, 1.0) : 0;
}

} // namespace velk
