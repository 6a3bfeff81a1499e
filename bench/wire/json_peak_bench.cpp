#include "adapter_protocol/bundle_manifest.hpp"
#include "base/codec.hpp"
#include "peak_memory.hpp"
#include "wire/frame_codec.hpp"

#include <benchmark/benchmark.h>

namespace velk {
namespace {

/// Zeros, as many as fit in that many bytes of text.
std::string zeros(std::size_t bytes) {
    std::string text = "[0";
    while (text.size() + 3 <= bytes)
        text += ",0";
    return text + "]";
}

void unknownKindOf40MiB(benchmark::State& state) {
    constexpr std::size_t roomForTheEnvelope = 256;
    const std::string body =
        R"({"messageID":"0000000A-0000-0000-0000-00000000000B","payload":{"body":)" +
        zeros(ControllerWireLimits::maximumFrameBodyBytes - roomForTheEnvelope) +
        R"(,"type":"later"},"protocolMajor":37,"protocolMinor":0,"sentAt":1500,"sequence":1})";
    Bytes frame;
    appendBigEndian(frame, static_cast<std::uint32_t>(body.size()));
    append(frame, asBytes(body));
    Bytes buffer = frame;
    measurePeak(state, [&] { benchmark::DoNotOptimize(ControllerFrameCodec::decode(buffer)); });
}
BENCHMARK(unknownKindOf40MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

void manifestOf63MiB(benchmark::State& state) {
    std::string manifest = encodeJson(AdapterBundleManifest{});
    manifest.insert(1, R"("ignored":)" + zeros(63 << 20) + ",");
    measurePeak(state, [&] { benchmark::DoNotOptimize(decodeJson<AdapterBundleManifest>(manifest)); });
}
BENCHMARK(manifestOf63MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The most that one document may build: as many members of one object as the bound of values allows.
void objectAtTheValueBound(benchmark::State& state) {
    std::string text = "{";
    for (std::size_t member = 0; member + 1 < JsonLimits::maximumValues; ++member)
        text += (member ? ",\"" : "\"") + std::to_string(member) + "\":0";
    text += "}";
    measurePeak(state, [&] { benchmark::DoNotOptimize(Json::parse(text)); });
}
BENCHMARK(objectAtTheValueBound)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
