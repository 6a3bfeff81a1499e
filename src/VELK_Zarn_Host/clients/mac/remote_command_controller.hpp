#pragma once

#include "domain/mac/mac_action.hpp"
#include "observability/center.hpp"
#include "platform/desktop_services.hpp"
#include "platform/desktop_shell.hpp"

namespace velk {

/// The application that Return went to.
struct MacReturnTarget {
    ProcessID processIdentifier = 0;
    std::string bundleIdentifier;
    std::string applicationName;

    friend bool operator==(const MacReturnTarget&, const MacReturnTarget&) = default;
};

/// The commands that are one key or one request to the desktop. Throws `MacControlError`.
class MacRemoteCommandController {
public:
    MacRemoteCommandController(ObservabilityCenter& observability, DesktopServices desktop,
                               DesktopShell& shell)
        : desktop_(desktop),
          shell_(shell),
          returnLogger_(observability, ObservabilityDomain::mac, "mac.return"),
          siriLogger_(observability, ObservabilityDomain::mac, "mac.siri") {}

    Task<> perform(MacSystemCommand command);
    void perform(MacMediaCommand command);
    void adjustBrightness(std::int64_t steps);
    MacReturnTarget pressReturn();
    /// Holds the assistant's key, as a user would.
    Task<> triggerSiri();

private:
    void requireTrust() const;
    void postMediaKey(std::int32_t keyType);
    void tap(DesktopShell::Key key);

    DesktopServices desktop_;
    DesktopShell& shell_;
    ObservabilityLog returnLogger_;
    ObservabilityLog siriLogger_;
};

} // namespace velk
