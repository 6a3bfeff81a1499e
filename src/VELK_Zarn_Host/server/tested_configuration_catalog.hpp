#pragma once

#include "domain/client/manifest.hpp"

namespace velk {

/// The version of its desktop application that each built-in client was tested with.
class TestedClientConfigurationCatalog {
public:
    /// Skips whatever it cannot use.
    explicit TestedClientConfigurationCatalog(std::string_view table);
    static TestedClientConfigurationCatalog shipped();

    /// A custom client keeps what its own manifest says.
    ClientManifest applyTestedConfiguration(ClientManifest manifest) const;

private:
    std::map<ClientID, ClientTestedConfiguration> configurations_;
};

/// Absent unless `testedAt` is a day of the calendar.
std::optional<std::chrono::year_month_day> testDate(const ClientTestedConfiguration& configuration);

} // namespace velk
