#pragma once

#include "domain/client/manifest.hpp"
#include "platform/workspace.hpp"

namespace velk {

std::string installedVersionText(const std::optional<InstalledApplication>& application);
std::string testedDesktopVersionText(const std::optional<ClientTestedConfiguration>& tested);
std::string testedHostVersionText(const std::optional<ClientTestedConfiguration>& tested);
std::string testedDateText(const std::optional<ClientTestedConfiguration>& tested);

} // namespace velk
