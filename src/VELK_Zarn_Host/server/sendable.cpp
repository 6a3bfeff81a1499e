#include "VELK_Zarn_Host/server/sendable.hpp"

namespace velk {
namespace {

/// Past the bound when it cannot be encoded.
template <typename Value>
std::size_t encodedBytes(const Value& value) {
    try {
        return encodeJson(value, ControllerFrameCodec::jsonOptions).size();
    } catch (const Error&) {
        return Sendable::maximumPayloadBytes + 1;
    }
}

template <typename Value>
bool fits(const Value& value) {
    return encodedBytes(value) <= Sendable::maximumPayloadBytes;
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
    // Each is encoded alone; the commas and brackets between them take less than the allowance.
    std::size_t total = 0;
    std::erase_if(manifests, [&](const ClientManifest& manifest) {
        const std::size_t bytes = encodedBytes(manifest);
        if (bytes > maximumPayloadBytes - total)
            return true;
        total += bytes;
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
