#include "VELK_Zarn_Host/server/tested_configuration_catalog.hpp"

#include "base/codec.hpp"
#include "base/text.hpp"
#include "base/utility.hpp"

namespace velk {

namespace resources {
std::string_view testedClientVersions();
}

TestedClientConfigurationCatalog::TestedClientConfigurationCatalog(std::string_view table) {
    const Json entries = tryDecodeJson<Json>(table).value_or(Json());
    for (const ClientID& id : ClientID::allCases()) {
        const auto entry = tryFromJson<ClientTestedConfiguration>(entries[id.rawValue]);
        if (entry && !text::trimmed(entry->desktopVersion).empty() && testDate(*entry))
            configurations_.emplace(id, *entry);
    }
}

TestedClientConfigurationCatalog TestedClientConfigurationCatalog::shipped() {
    return TestedClientConfigurationCatalog(resources::testedClientVersions());
}

ClientManifest TestedClientConfigurationCatalog::applyTestedConfiguration(ClientManifest manifest) const {
    if (const auto* entry = lookUp(configurations_, manifest.id))
        manifest.testedConfiguration = *entry;
    else if (contains(ClientID::allCases(), manifest.id))
        manifest.testedConfiguration.reset();
    return manifest;
}

std::optional<std::chrono::year_month_day> testDate(const ClientTestedConfiguration& configuration) {
    const auto midnight = Date::parseISO8601(configuration.testedAt + "T00:00:00Z");
    if (!midnight)
        return std::nullopt;
    const std::chrono::seconds seconds(static_cast<std::int64_t>(midnight->secondsSince1970));
    return std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(seconds));
}

} // namespace velk
