#pragma once

#include "VELK_Zarn_Host/ui/model/settings_context.hpp"
#include "base/lanes.hpp"

namespace velk {

/// What a built-in client still lacks.
struct ClientSetupNeeds {
    bool accessibilityMissing = false;
    // These three are Codex's alone.
    bool realtimeVoiceMissing = false;
    std::size_t missingShortcutCount = 0;
    bool restartRequired = false;

    friend bool operator==(const ClientSetupNeeds&, const ClientSetupNeeds&) = default;
};

/// Whether a built-in client can be driven from a controller.
struct ClientReadiness {
    ClientServiceAvailability service = ClientServiceAvailability::unavailable;
    ClientSetupNeeds needs;
    std::string detail;

    static ClientReadiness current(const SettingsContext& context, const ClientID& client);
    form::Text availability() const;
    /// The availability as one line in the caption font, as the client's own page shows it.
    form::Text badge() const;
};

/// The page of a built-in client.
class ClientPage : Pinned {
public:
    ClientPage(const SettingsContext& context, ClientID client);

    Form form() const;

private:
    void findApplication();
    form::Section versionsSection() const;

    const SettingsContext& context_;
    ClientID client_;
    /// Looking for it reads the disk.
    Observable<std::optional<InstalledApplication>> application_{context_.changes};
    Subscription launches_;
    Subscription activations_;
    NewestWinsLane finding_{context_.loop};
};

} // namespace velk
