#pragma once

#include "platform/child_process.hpp"

namespace velk::test {

/// The folder of scripts/desktop, which holds each service's <name>.pid. Throws `Error` outside one.
Path privateDesktop();

/// Ends one of the private desktop's services, all its processes at once, as a crash would.
void killDesktopService(const std::string& name);

/// Starts a service in place of one that was ended. Like the desktop's own, it serves every later test of
/// this program, ends with it, and can be ended again by name. `input` is written to its standard input.
void restartDesktopService(const std::string& name, std::vector<std::string> command,
                           std::string_view input = {});

} // namespace velk::test
