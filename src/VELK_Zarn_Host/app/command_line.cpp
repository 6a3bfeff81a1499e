#include "VELK_Zarn_Host/app/command_line.hpp"

namespace velk {

CommandLine CommandLine::parse(std::span<char*> arguments) {
    CommandLine line;
    for (auto next = arguments.begin(); next != arguments.end();) {
        const std::string argument = *next++;
        if (argument == "--headless")
            line.isHeadless = true;
        else if (argument == "--help")
            line.wantsHelp = true;
        else if (argument == "--version")
            line.wantsVersion = true;
        else if (argument != "--info")
            throw Error("Unknown option " + argument + " (try --help)");
        else if (next == arguments.end())
            throw Error("--info needs a file");
        else
            line.infoFile = *next++;
    }
    return line;
}

} // namespace velk
