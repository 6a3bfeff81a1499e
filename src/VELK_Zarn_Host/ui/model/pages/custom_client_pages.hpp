#pragma once

#include "VELK_Zarn_Host/ui/model/settings_context.hpp"

namespace velk {

form::Text customClientStatus(const ExternalAdapterRecord& record);
Form customClientPage(const SettingsContext& context, const ClientID& id);

/// Installs a bundle, and then moves on to the new client's page.
class AddClientPage : Pinned {
public:
    explicit AddClientPage(const SettingsContext& context);

    Form form() const;

private:
    void followInstallation();

    const SettingsContext& context_;
    Subscription installations_;
};

} // namespace velk
