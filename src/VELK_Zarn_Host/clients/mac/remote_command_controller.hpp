#pragma once

#include "domain/mac/mac_action.hpp"
#include "observability/center.hpp"
#include "platform/desktop_services.hpp"
#include "platform/desktop_shell.hpp"

namespace velk {

/// The commands that are one key or one request to the desktop. Throws `MacControlError`.
class MacRemoteCommandController {
public:
    MacRemoteCommandController(ObservabilityCenter& observability, DesktopServices desktop,
                               DesktopShell& shell)
        : desktop_(desktop),
          shell_(shell),
          siriLogger_(observability, ObservabilityDomain::mac, "mac.siri") {}

    Task<> perform(MacSystemCommand command);
    void perform(MacMediaCommand command);
    void adjustBrightness(std::int64_t steps);
    /// Returns the name of the application that got it.
    std::string pressReturn();
    /// Holds the assistant's key, as a user would.
    Task<> triggerSiri();

private:
    void requireTrust() const;
    void postMediaKey(std::int32_t keyType);
    void tap(DesktopShell::Key key);

    DesktopServices desktop_;
    DesktopShell& shell_;
    ObservabilityLog siriLogger_;
};

} // namespace velk
