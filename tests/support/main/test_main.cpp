#include "base/files.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>

// However a test is started, it gets a home of its own and cannot reach the user's desktop.
int main(int argc, char** argv) {
    const velk::TemporaryFolder root("/tmp", "velk-test.");
    for (const char* name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        std::filesystem::create_directory(root.path() / name);
        ::setenv(name, (root.path() / name).c_str(), 1);
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "CODEX_HOME", "HF_HOME",
                             "HF_HUB_CACHE", "VELK_ZARN_REMOTE_RELAY_URL"})
        ::unsetenv(name);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::signal(SIGPIPE, SIG_IGN);

    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
