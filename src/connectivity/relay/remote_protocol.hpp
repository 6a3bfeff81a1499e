#pragma once

#include "base/bytes.hpp"
#include "base/describe.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace velk {

VELK_ENUM(ControllerRemoteRole, controller, host);
VELK_ENUM(ControllerRemoteChannel, control, desktopPreview);

namespace ControllerRemoteProtocol {

inline constexpr std::int64_t version = 1;
inline constexpr Duration handshakeMaximumSkew = 60s;
inline constexpr std::size_t chunkSize = 61'440;
inline constexpr std::size_t maximumMessageSize = 98'304;
inline constexpr std::int64_t maximumInFlightChunks = 8;
inline constexpr std::size_t maximumPendingFrames = 256;
inline constexpr std::size_t maximumPendingBytes = 83'886'080;
inline constexpr std::size_t maximumActiveReassemblies = 2;
inline constexpr Duration transferRetention = 60s;
/// Finished frames remembered of one peer, so that one sent again is not delivered again. A controller may
/// send thousands a second; a frame cut off with its session is sent again within moments, far fewer back.
inline constexpr std::size_t maximumCompletedFramesPerPeer = 4096;

std::size_t maximumFrameSize(ControllerRemoteChannel channel);
/// An empty frame still takes one.
std::int64_t chunkCount(std::size_t frameSize);

} // namespace ControllerRemoteProtocol

VELK_ENUM(ControllerRemoteFailure, invalidCredential, protocolMismatch, invalidHandshake, staleHandshake,
          authenticationFailed, invalidSequence, decryptionFailed, frameTooLarge, digestMismatch,
          tooManyTransfers, hostOffline, revoked, unavailable);

std::string_view errorDescription(ControllerRemoteFailure failure);
using ControllerRemoteError = CodedError<ControllerRemoteFailure>;

/// Each part after its length, so that no two lists give the same bytes.
Bytes encodeLengthPrefixedParts(const std::vector<ByteView>& parts);

/// RFC 4648's alphabet for URLs, without padding.
std::string base64URLEncoded(ByteView bytes);

/// What is derived from a pairing credential, which itself never leaves the two ends. A credential that is
/// too short throws `invalidCredential`.
namespace ControllerRemoteCrypto {

inline constexpr std::size_t credentialSize = 32;

Bytes makeCredential();
/// Keys the handshake of one controller on one channel.
Bytes deviceRoot(std::string_view hostID, std::string_view deviceID, ByteView credential,
                 ControllerRemoteChannel channel);
/// What a controller shows the relay.
Bytes relayAuthorization(std::string_view hostID, std::string_view deviceID, ByteView credential);

} // namespace ControllerRemoteCrypto

} // namespace velk
