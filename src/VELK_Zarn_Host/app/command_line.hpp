#pragma once

#include "base/files.hpp"

#include <span>

namespace velk {

struct CommandLine {
    static constexpr char usage[] = R"(Usage: velk-zarn-host [--headless] [--info FILE]

  --headless   Show the status and the pairing code in the terminal, without window or tray.
               SIGUSR1 makes a new pairing code; SIGINT and SIGTERM quit.
  --info FILE  Override the information dictionary with the keys of a JSON object.
  --help       Show this text.
  --version    Show the version.
)";

    bool isHeadless = false;
    bool wantsHelp = false;
    bool wantsVersion = false;
    std::optional<Path> infoFile;

    /// Takes the arguments after the program's name. Throws `Error`.
    static CommandLine parse(std::span<char*> arguments);
};

} // namespace velk
