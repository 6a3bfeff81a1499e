#include "VELK_Zarn_Host/server/sendable.hpp"

#include "base/json_measure.hpp"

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
    // Each is encoded alone; the commas and brackets between them take less than the allowance, and the
    // list one value and one level.
    JsonMeasure total{.values = 1};
    std::erase_if(manifests, [&](const ClientManifest& manifest) {
        const JsonMeasure own = measureOf(manifest);
        const JsonMeasure with{.bytes = total.bytes + own.bytes,
                               .values = total.values + own.values,
                               .depth = std::max(total.depth, own.depth + 1)};
        if (!isReadable(with))
            return true;
        total = with;
        return false;
    });
    return manifests;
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
