#pragma once

#include "VELK_Zarn_Host/ui/model/settings_context.hpp"

// The pages that are no more than a function of what the services publish.
namespace velk {

Form overviewPage(const SettingsContext& context);
Form controllerPage(const SettingsContext& context);
Form remoteFaroamPage(HostRemoteManager& remote);
Form permissionsPage(const SettingsContext& context);
Form dictationPage(const SettingsContext& context);
Form allClientsPage(const SettingsContext& context);

form::Text remoteStatusText(const HostRemoteStatus& status);
form::Row openAtLoginRow(const SettingsContext& context);
form::Text pairingCodeText(std::string_view code);

} // namespace velk
