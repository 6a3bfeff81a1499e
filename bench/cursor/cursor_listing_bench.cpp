// What one listing of Cursor's 500 newest tasks costs when the sidebar names many sections, and what a
// preview costs when the assistant's message lies behind many small records.

#include "VELK_Zarn_Host/clients/cursor/composer_header_index.hpp"
#include "VELK_Zarn_Host/clients/cursor/transcript.hpp"
#include "peak_memory.hpp"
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

/// The message is found only in the longest tail read, of 16 MiB, after all of it.
void previewPastSmallRecords(benchmark::State& state) {
    const test::ScratchFolder projects;
    const CursorTranscript transcript(projects.path(), "c1", "w1", Json());
    std::string records = R"({"role":"assistant","message":{"content":[{"type":"text","text":"At last"}]}})"
                          "\n";
    while (records.size() < static_cast<std::size_t>(state.range(0)) << 20)
        records += "{\"a\":[1,2,3,4,5,6]}\n";
    std::filesystem::create_directories(transcript.file().parent_path());
    writeFileAtomically(transcript.file(), records);
    measurePeak(state, [&] { benchmark::DoNotOptimize(transcript.latestMessages()); });
}
BENCHMARK(previewPastSmallRecords)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
