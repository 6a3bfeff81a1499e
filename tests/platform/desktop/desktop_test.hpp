#pragma once

#include "automation/command_runner.hpp"
#include "platform/linux/desktop/linux_desktop.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"

#include <gmock/gmock.h>

namespace velk::test {

struct DesktopTest : testing::Test {
    /// What an independent program prints.
    std::string shell(const std::string& command) {
        return loop
            .run(CommandRunner::run(children,
                                    {"/bin/sh", {"-c", command}, currentEnvironment(), {}, 30, 1 << 20}))
            .standardOutput;
    }

    static Json editor(std::string_view identifier, int left = 50) {
        return Json::Object{
            {"identifier", identifier},
            {"frame", Json::Array{left, 50, 400, 300}},
            {"children", R"([{"id": "composer", "role": "textArea", "focused": true}])"_json},
        };
    }

    ChildProcesses children;
    RealLoop loop;
    ScratchFolder home;
    LinuxDesktop platform{loop, children, home.path()};
    DesktopServices desktop = platform;
};

} // namespace velk::test
