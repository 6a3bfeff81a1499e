// Scanning the installed applications when the desktop holds many entries, as the host does at start and
// whenever one is installed or removed.

#include "base/files.hpp"
#include "platform/linux/desktop/application_locator.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <fstream>

namespace velk {
namespace {

void scanDesktopEntries(benchmark::State& state) {
    const TemporaryFolder root(std::filesystem::temp_directory_path(), "entries");
    const Path entries = root.path() / "data/applications";
    std::filesystem::create_directories(entries);
    std::filesystem::create_directories(root.path() / "shared");
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        std::ofstream(entries / fmt::format("application{}.desktop", index))
            << fmt::format("[Desktop Entry]\nType=Application\nName=Application {0}\nExec=application{0} "
                           "%U\nStartupWMClass=Application{0}\n",
                           index);
    }
    ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root.path() / "shared").c_str(), 1);
    for (auto iteration : state) {
        const ApplicationLocator locator(root.path());
        if (locator.applications().size() != static_cast<std::size_t>(state.range(0)))
            return state.SkipWithError("Every entry should be found");
    }
}
BENCHMARK(scanDesktopEntries)->Arg(10000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
