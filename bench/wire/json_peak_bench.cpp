#include "adapter_protocol/bundle_manifest.hpp"
#include "base/codec.hpp"
#include "peak_memory.hpp"
#include "wire/frame_codec.hpp"
#include "wire/limits.hpp"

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

/// Zeros, then one text that only the other parser reads, so that the quick one gives up at the very end.
void zerosOf2MBThenAnEscape(benchmark::State& state) {
    const bool isEscaped = state.range(0) != 0;
    std::string text = zeros(1'999'980);
    text.insert(text.size() - 1, isEscaped ? R"(,"\u0041")" : R"(,"A")");
    measurePeak(state, [&] { benchmark::DoNotOptimize(Json::parse(text)); });
}
BENCHMARK(zerosOf2MBThenAnEscape)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

/// As many members as the bound allows, their keys as long as the largest frame allows: the costliest
/// document a frame may hold. With an escape in the last key, both parsers read it.
void membersFillingTheLargestFrame(benchmark::State& state) {
    const bool isEscaped = state.range(0) != 0;
    constexpr std::size_t members = JsonLimits::maximumValues - 1;
    const std::size_t keyLength = ControllerWireLimits::maximumFrameBodyBytes / members - 6;
    std::string text = "{";
    for (std::size_t member = 0; member < members; ++member) {
        std::string key = std::to_string(member);
        key.resize(keyLength, 'k');
        if (isEscaped && member + 1 == members)
            key.replace(0, 6, "\\u0041");
        text += (member ? ",\"" : "\"") + key + "\":0";
    }
    text += "}";
    state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
    measurePeak(state, [&] { benchmark::DoNotOptimize(Json::parse(text)); });
}
BENCHMARK(membersFillingTheLargestFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The figure of an earlier probe: keys of 19 characters.
void membersWithKeysOf19Characters(benchmark::State& state) {
    std::string text = "{";
    for (std::size_t member = 0; member + 1 < JsonLimits::maximumValues; ++member) {
        std::string key = std::to_string(member);
        key.resize(19, 'k');
        text += (member ? ",\"" : "\"") + key + "\":0";
    }
    text += "}";
    state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
    measurePeak(state, [&] { benchmark::DoNotOptimize(Json::parse(text)); });
}
BENCHMARK(membersWithKeysOf19Characters)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velk
