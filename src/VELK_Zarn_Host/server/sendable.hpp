#pragma once

#include "domain/client/action.hpp"
#include "wire/frame_codec.hpp"
#include "wire/limits.hpp"

namespace velk {

/// What a client gives for controllers, made fit to send. Each value goes out in an envelope of one frame,
/// and one that cannot be encoded, or not as a frame that the controller's reader takes (in bytes, values
/// and depth), must fail only its client: sent as it stands it would end every session it went to.
namespace Sendable {

/// For the envelope's own fields around its payload.
inline constexpr std::size_t envelopeAllowance = 64 * 1024;
inline constexpr std::size_t maximumPayloadBytes =
    ControllerWireLimits::maximumFrameBodyBytes - envelopeAllowance;
/// The values of the envelope's own fields, its trace context among them, and the levels around its body.
inline constexpr std::size_t envelopeValueAllowance = 64;
inline constexpr std::size_t envelopeDepthAllowance = 8;

inline constexpr char unsendableStateDetail[] = "This client's state cannot be sent to controllers";
inline constexpr char unsendableResultDetail[] = "The client's answer cannot be sent to controllers";

/// The state, or a failure of its client in its place. Its encoding is shared with the copies that go out,
/// so that checking it costs nothing more.
ClientStateSnapshot state(ClientStateSnapshot state, const ClientManifest& manifest);
/// The manifests that fit in one catalog, in their order: one that would take it past a frame, or cannot be
/// encoded at all, is left out, and its client with it.
std::vector<ClientManifest> catalog(std::vector<ClientManifest> manifests);
/// The result, or, when it cannot be sent, the same outcome without the state and preview, or without the
/// detail too.
ClientActionResult result(ClientActionResult result);

} // namespace Sendable

} // namespace velk
