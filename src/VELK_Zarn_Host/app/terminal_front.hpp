#pragma once

#include "VELK_Zarn_Host/server/host_server.hpp"

namespace velk {

/// Stands in for window and tray: prints a line on standard output whenever its value changes.
class TerminalFront : Pinned {
public:
    explicit TerminalFront(const HostServer& server);

private:
    void update();

    const HostServer& server_;
    std::string statusLine_;
    std::string portsLine_;
    std::string pairingLine_;
    Subscription changes_;
};

} // namespace velk
