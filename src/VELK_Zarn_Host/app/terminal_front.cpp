#include "VELK_Zarn_Host/app/terminal_front.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

/// A terminal that has gone is no reason to stop serving, so failures are ignored.
void show(std::string& shown, const std::string& line) {
    if (std::exchange(shown, line) == line)
        return;
    std::puts(line.c_str());
    std::fflush(stdout);
}

} // namespace

TerminalFront::TerminalFront(const HostServer& server)
    : server_(server), changes_(server.changes().subscribe([this] { update(); })) {
    update();
}

void TerminalFront::update() {
    show(statusLine_, "status: " + title(server_.status()));
    if (const auto& ports = server_.ports()) {
        // The port first: whoever reads a code can use it at once.
        show(portsLine_, fmt::format("listening: control={} media={}", ports->control, ports->media));
        const PairingController& pairing = server_.pairing();
        show(pairingLine_,
             pairing.isPairingAvailable() ? "pairing code: " + pairing.code() : "pairing closed");
    }
}

} // namespace velk
