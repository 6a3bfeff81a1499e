// What one listing of Cursor's 500 newest tasks costs when the sidebar names many sections.

#include "VELK_Zarn_Host/clients/cursor/composer_header_index.hpp"
#include "support/cursor/cursor_files.hpp"
#include "support/locations.hpp"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

namespace velk {
namespace {

void manySections(benchmark::State& state) {
    const test::ScratchFolder home;
    test::CursorFiles files{home.path()};
    Json::Array keys;
    for (std::int64_t index = 0; index < state.range(0); ++index)
        keys.emplace_back(fmt::format("repo:/code/Section-{}", index));
    files.putItem("cursor/glassSidebarSettings",
                  Json(Json::Object{{"groupBy", "repository"},
                                    {"sortAgentsBy", "updated"},
                                    {"sectionOrderByGroupBy", Json::Object{{"repository", keys}}}})
                      .dump());
    // None of them is named, so each looks through every key.
    for (int task = 1; task <= 500; ++task)
        files.putTask(task, task, {{"trackedGitRepos", Json::parse(R"([{"repoPath": "/code/elsewhere"}])")}});
    const CursorComposerHeaderIndex index(
        CursorLocations::current({.home = home.path(), .configuration = home / ".config"}));
    for (auto _ : state)
        benchmark::DoNotOptimize(index.entries(100));
}
BENCHMARK(manySections)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
