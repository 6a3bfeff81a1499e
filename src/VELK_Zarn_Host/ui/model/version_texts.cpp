#include "VELK_Zarn_Host/ui/model/version_texts.hpp"

#include "VELK_Zarn_Host/server/tested_configuration_catalog.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

constexpr char notRecorded[] = "Not recorded";
constexpr const char* monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

std::string versionText(std::string_view version, std::string_view build) {
    return build.empty() || build == version ? std::string(version) : fmt::format("{} ({})", version, build);
}

} // namespace

std::string installedVersionText(const std::optional<InstalledApplication>& application) {
    if (!application)
        return "Not installed";
    const std::string version(text::trimmed(application->version.value_or("")));
    return version.empty() ? "Unknown" : versionText(version, text::trimmed(application->build.value_or("")));
}

std::string testedDesktopVersionText(const std::optional<ClientTestedConfiguration>& tested) {
    return tested ? versionText(tested->desktopVersion, tested->desktopBuild.value_or("")) : notRecorded;
}

std::string testedHostVersionText(const std::optional<ClientTestedConfiguration>& tested) {
    if (!tested || tested->hostVersion.value_or("").empty())
        return notRecorded;
    return versionText(*tested->hostVersion, tested->hostBuild.value_or(""));
}

std::string testedDateText(const std::optional<ClientTestedConfiguration>& tested) {
    const auto date = tested ? testDate(*tested) : std::nullopt;
    if (!date)
        return notRecorded;
    return fmt::format("{} {}, {}", monthNames[unsigned{date->month()} - 1], unsigned{date->day()},
                       int{date->year()});
}

} // namespace velk
