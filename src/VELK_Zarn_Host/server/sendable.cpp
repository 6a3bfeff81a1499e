#include "VELK_Zarn_Host/server/sendable.hpp"

#include "base/json_measure.hpp"

#include <numeric>

namespace velk {
namespace {

/// Past every bound when it cannot be encoded.
template <typename Value>
JsonMeasure measureOf(const Value& value) {
    try {
        return measureJson(encodeJson(value, ControllerFrameCodec::jsonOptions));
    } catch (const Error&) {
        return {.bytes = SIZE_MAX / 2, .values = SIZE_MAX / 2, .depth = SIZE_MAX / 2};
    }
}

/// Whether a frame whose payload measures this much is taken by the controller's reader.
bool isReadable(const JsonMeasure& payload) {
    return payload.bytes <= Sendable::maximumPayloadBytes &&
           JsonMeasure{.bytes = payload.bytes,
                       .values = payload.values + Sendable::envelopeValueAllowance,
                       .depth = payload.depth + Sendable::envelopeDepthAllowance}
               .isReadable(Sendable::maximumPayloadBytes);
}

template <typename Value>
bool fits(const Value& value) {
    return isReadable(measureOf(value));
}

bool fitsShared(ClientStateSnapshot& state) {
    if (!state.encodingCache.isShared())
        state.encodingCache.share();
    return fits(state);
}

} // namespace

ClientStateSnapshot Sendable::state(ClientStateSnapshot state, const ClientManifest& manifest) {
    if (fitsShared(state))
        return state;
    ClientStateSnapshot failed{.clientID = state.clientID,
                               .servicePhase = ClientServicePhase::failed,
                               .detail = unsendableStateDetail,
                               .mappingRevision = state.mappingRevision,
                               .sequence = state.sequence};
    for (const ControlBehaviorDescriptor& behavior : manifest.behaviors)
        failed.behaviorStates[behavior.id] = {.behaviorID = behavior.id, .isAvailable = false};
    // The behaviours come from the manifest, which may be the part that does not fit.
    if (!fits(failed))
        failed.behaviorStates.clear();
    return failed;
}

std::vector<ClientManifest> Sendable::catalog(std::vector<ClientManifest> manifests) {
    // The built-in clients are taken first, then the custom ones smallest first: one large bundle must not
    // push out the clients that every host has, nor many small ones.
    std::vector<JsonMeasure> measures;
    for (const ClientManifest& manifest : manifests)
        measures.push_back(measureOf(manifest));
    std::vector<std::size_t> order(manifests.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto isCustom = [&](std::size_t index) {
        return !contains(ClientID::allCases(), manifests[index].id);
    };
    std::ranges::stable_sort(order, {}, [&](std::size_t index) {
        return std::tuple(isCustom(index), isCustom(index) ? measures[index].bytes : 0);
    });

    // Each is encoded alone; the commas and brackets between them take less than the allowance, and the
    // list one value and one level.
    JsonMeasure total{.values = 1};
    std::vector<bool> isKept(manifests.size());
    for (const std::size_t index : order) {
        const JsonMeasure& own = measures[index];
        const JsonMeasure with{.bytes = total.bytes + own.bytes,
                               .values = total.values + own.values,
                               .depth = std::max(total.depth, own.depth + 1)};
        if (!isReadable(with))
            continue;
        total = with;
        isKept[index] = true;
    }
    std::vector<ClientManifest> kept;
    for (std::size_t index = 0; index < manifests.size(); ++index) {
        if (isKept[index])
            kept.push_back(std::move(manifests[index]));
    }
    return kept;
}

ClientActionResult Sendable::result(ClientActionResult result) {
    if (result.resultingState && !fitsShared(*result.resultingState))
        result.resultingState.reset();
    if (fits(result))
        return result;
    result.resultingState.reset();
    result.taskPreview.reset();
    if (!fits(result))
        result.detail = unsendableResultDetail;
    return result;
}

} // namespace velk
