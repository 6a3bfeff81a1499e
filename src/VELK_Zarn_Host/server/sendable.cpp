#include "VELK_Zarn_Host/server/sendable.hpp"

namespace velk {
namespace {

template <typename Value>
bool fits(const Value& value) {
    try {
        return encodeJson(value, ControllerFrameCodec::jsonOptions).size() <= Sendable::maximumPayloadBytes;
    } catch (const Error&) {
        return false;
    }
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
    return failed;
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
