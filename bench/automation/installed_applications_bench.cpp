// Reading the installed applications when the desktop holds many entries, as the host does at start and
// whenever one is installed or removed, and how long that holds the main loop.

#include "base/files.hpp"
#include "platform/linux/desktop/application_locator.hpp"
#include "sizes.hpp"
#include "support/loops.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <fstream>

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

/// So many desktop entries, and no other.
class Entries {
public:
    explicit Entries(std::int64_t count) {
        std::filesystem::create_directories(folder_);
        std::filesystem::create_directories(root_.path() / "shared");
        for (std::int64_t index = 0; index < count; ++index)
            add(index);
        ::setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_.path() / "shared").c_str(), 1);
    }

    void add(std::int64_t index) const {
        std::ofstream(folder_ / fmt::format("application{}.desktop", index))
            << fmt::format("[Desktop Entry]\nType=Application\nName=Application {0}\nExec=application{0} "
                           "%U\nStartupWMClass=Application{0}\n",
                           index);
    }

    const Path& home() const { return root_.path(); }

private:
    TemporaryFolder root_{std::filesystem::temp_directory_path(), "entries"};
    Path folder_ = root_.path() / "data/applications";
};

/// The longest that a task posted to the loop waits for its turn, one after another.
class Pings : Pinned {
public:
    explicit Pings(EventLoop& loop) : loop_(loop) { post(); }
    ~Pings() { *isStopped_ = true; }

    /// Once the loop has answered since the pings began, or since this was last asked.
    Clock::duration longest(test::RealLoop& loop) {
        answered_ = 0;
        std::ignore = loop.runUntil([&] { return answered_ > 0; });
        return longest_;
    }

private:
    void post() {
        loop_.post([this, isStopped = isStopped_, posted = Clock::now()] {
            if (*isStopped)
                return;
            longest_ = std::max(longest_, Clock::now() - posted);
            ++answered_;
            post();
        });
    }

    EventLoop& loop_;
    std::shared_ptr<bool> isStopped_ = std::make_shared<bool>(false);
    Clock::duration longest_{};
    std::size_t answered_ = 0;
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void readingDesktopEntries(benchmark::State& state) {
    const Entries entries(state.range(0));
    test::RealLoop loop;
    for (auto iteration : state) {
        ApplicationLocator locator(loop, entries.home());
        loop.run(locator.read());
        if (locator.applications()->size() != static_cast<std::size_t>(state.range(0)))
            return state.SkipWithError("Every entry should be found");
    }
}
BENCHMARK(readingDesktopEntries)->Apply(atTenAndFortyThousand);

/// At start, and when one more entry is installed.
void holdingTheMainLoop(benchmark::State& state) {
    const Entries entries(state.range(0));
    test::RealLoop loop;
    for (auto iteration : state) {
        std::optional<Pings> pings(std::in_place, loop);
        ApplicationLocator locator(loop, entries.home());
        if (!loop.runUntil([&] { return locator.scanCount() == 1; }, 600s))
            return state.SkipWithError("The entries should be read");
        state.counters["start_held_ms"] = milliseconds(pings->longest(loop));

        entries.add(state.range(0));
        pings.emplace(loop);
        locator.refresh();
        if (!loop.runUntil([&] { return locator.scanCount() == 2; }, 600s))
            return state.SkipWithError("The entries should be read again");
        state.counters["refresh_held_ms"] = milliseconds(pings->longest(loop));
        if (locator.applications()->size() != static_cast<std::size_t>(state.range(0)) + 1)
            return state.SkipWithError("Every entry should be found");
    }
}
BENCHMARK(holdingTheMainLoop)->Apply(atTenAndFortyThousand);

/// A window that no entry names, as a terminal's or a script's is, among many entries.
void identifyingAnUnknownWindow(benchmark::State& state) {
    const Entries entries(state.range(0));
    test::RealLoop loop;
    ApplicationLocator locator(loop, entries.home());
    loop.run(locator.read());
    const ApplicationLocator::Traits traits{{"xterm", "XTerm"}, "/usr/bin/xterm"};
    for (auto iteration : state) {
        if (locator.identify(traits))
            return state.SkipWithError("No entry is the terminal's");
    }
}
BENCHMARK(identifyingAnUnknownWindow)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
