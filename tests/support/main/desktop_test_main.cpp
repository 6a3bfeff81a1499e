#include "support/locations.hpp"

#include <gmock/gmock.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

// However a test is started, it first moves into a private desktop.
int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc + 1);
    testing::InitGoogleMock(&argc, argv);

    if (!GTEST_FLAG_GET(list_tests) && std::getenv("VELK_PRIVATE_DESKTOP") == nullptr) {
        std::string desktop = velk::test::sourceFolder() / "scripts/desktop";
        arguments.insert(arguments.begin(), desktop.data());
        ::execv(desktop.c_str(), arguments.data());
        std::perror(desktop.c_str());
        return EXIT_FAILURE;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
