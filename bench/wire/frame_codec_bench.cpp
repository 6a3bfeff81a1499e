#include "wire/frame_codec.hpp"

#include <benchmark/benchmark.h>

namespace velk {
namespace {

void decodeInReads(benchmark::State& state, ByteView stream, std::size_t readSize, std::size_t frameCount) {
    for (auto iteration : state) {
        Bytes buffer;
        std::size_t decoded = 0;
        for (std::size_t offset = 0; offset < stream.size(); offset += readSize) {
            append(buffer, stream.subspan(offset, std::min(readSize, stream.size() - offset)));
            decoded += ControllerFrameCodec::decode(buffer).size();
        }
        if (decoded != frameCount)
            state.SkipWithError("Frames were lost");
    }
    state.SetBytesProcessed(state.iterations() * std::ssize(stream));
}

void largestFrameIn64KiBReads(benchmark::State& state) {
    constexpr std::size_t roomForTheEnvelope = 512;
    const Bytes data((ControllerWireLimits::maximumFrameBodyBytes - roomForTheEnvelope) / 4 * 3, 'a');
    const Bytes frame = ControllerFrameCodec::encode({.payload = wire_payload::ClientAsset{{.data = data}}});
    decodeInReads(state, frame, 64 * 1024, 1);
}
BENCHMARK(largestFrameIn64KiBReads)->Unit(benchmark::kMillisecond);

void hundredThousandFramesInOneRead(benchmark::State& state) {
    constexpr std::size_t frameCount = 100'000;
    const Bytes frame = ControllerFrameCodec::encode({.payload = wire_payload::Ping{}});
    Bytes stream;
    for (std::size_t index = 0; index < frameCount; ++index)
        append(stream, frame);
    decodeInReads(state, stream, stream.size(), frameCount);
}
BENCHMARK(hundredThousandFramesInOneRead)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
