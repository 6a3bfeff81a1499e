#include "VELK_Zarn_Host/dictation/audio_conversion.hpp"
#include "base/files.hpp"
#include "peak_memory.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/core.h>

#include <cstdlib>

namespace velk {
namespace {

/// An hour of silence as the phone would send it in the smallest container: a few hundred kilobytes.
Bytes silentHour(const Path& folder) {
    const Path file = folder / "silence.flac";
    const std::string command = fmt::format(
        "ffmpeg -v error -nostdin -y -f lavfi -i anullsrc=r=44100:cl=mono -t 3599 '{}'", file.native());
    if (std::system(command.c_str()) != 0)
        throw Error("ffmpeg could not write the upload");
    return toBytes(readFile(file));
}

/// What the upload costs from its bytes to the file that the transcriber reads.
void uploadOfAnHour(benchmark::State& state) {
    const TemporaryFolder folder(std::filesystem::temp_directory_path(), "velk-bench-");
    const Bytes upload = silentHour(folder.path());
    state.counters["upload KB"] = static_cast<double>(upload.size()) / 1e3;
    measurePeak(state, [&] {
        const SpeechAudio audio = decodeSpeech(upload);
        const Path speech = folder.path() / "speech.wav";
        std::filesystem::remove(speech);
        const FileDescriptor file(::open(speech.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        writeWAV(file, audio, speech);
        state.counters["speech MB"] = static_cast<double>(audio.samples.size() * sizeof(std::int16_t)) / 1e6;
    });
}
BENCHMARK(uploadOfAnHour)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
