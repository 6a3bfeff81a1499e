#include "support/dictation/whisper_stand_in.hpp"

#include "support/locations.hpp"

#include <fmt/core.h>

#include <cstdlib>

namespace velk::test {

WhisperStandIn::WhisperStandIn(Path folder) : folder_(std::move(folder)) {
    writeFileAtomically(folder_ / "model.bin", "model");
    behave("printf ' Hello\\n from dictation.\\n'");
    writeScript(folder_ / "whisper-cli", R"sh(
here=$(dirname "$0")
[ "$*" = "-m $here/model.bin -f $4 -l auto -nt -np" ] || exit 2
# RIFF, then WAVEfmt, its size, PCM, one channel, 16000 Hz, 32000 bytes a second, 2 bytes a frame, 16 bits, data.
[ "$(head -c 4 "$4")" = RIFF ] || exit 3
[ "$(od -An -v -tx1 -j8 -N32 "$4" | tr -d ' \n')" = 57415645666d74201000000001000100803e0000007d00000200100064617461 ] || exit 3
[ "$(od -An -tu4 -j40 -N4 "$4" | tr -d ' ')" = $(($(wc -c <"$4") - 44)) ] || exit 3
[ "$(tail -c +45 "$4" | tr -d '\0' | wc -c)" -gt 4000 ] || exit 4
. "$here/behaviour")sh");
}

Json::Object WhisperStandIn::defaults() const {
    return {{"transcription.localWhisper.executablePath", (folder_ / "whisper-cli").native()},
            {"transcription.localWhisper.modelPath", (folder_ / "model.bin").native()}};
}

void WhisperStandIn::behave(std::string_view command) const {
    writeFileAtomically(folder_ / "behaviour", command);
}

Path WhisperStandIn::toneFile(std::string_view extension) const {
    Path file = folder_ / fmt::format("tone.{}", extension);
    const std::string command =
        fmt::format("ffmpeg -v error -nostdin -y -f lavfi -i sine=440:d=1 -ac 2 '{}'", file.native());
    if (!exists(file) && std::system(command.c_str()) != 0)
        throw Error("FFmpeg could not write the tone");
    return file;
}

} // namespace velk::test
