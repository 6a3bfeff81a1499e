#pragma once

#include "base/time.hpp"

namespace velk {

/// Replies of a server that may be hostile, such as the relay's, through the bounded client.
namespace HTTPLimits {
/// A few header lines; no reply of such a server needs more.
inline constexpr std::size_t maximumHeadBytes = 16 * 1024;
/// Such a server answers with a short document, if anything.
inline constexpr std::size_t maximumBodyBytes = 1 << 20;
/// Of a reply whose status alone counts, as the relay's and the push relay's do, what is read of its body:
/// one trickled in tiny pieces for as long as the server likes then costs next to nothing.
inline constexpr std::size_t statusOnlyBodyBytes = 4096;
/// What a chunked body may take on the wire for each byte of it that is read: its data sent a byte a chunk
/// needs six. Of a body read only in part, sizes or extensions that never end are cut off at this.
inline constexpr std::size_t chunkedBytesPerBodyByte = 8;
} // namespace HTTPLimits

/// A controller's TLS connection on the local network.
namespace TLSLimits {
/// What a peer may leave unread for as long as it likes: well above the largest frame sent to one.
inline constexpr std::size_t maximumUnsentBytes = 64 * 1024 * 1024;
/// Past `maximumUnsentBytes`, how long a peer may take nothing before the connection fails. One turn may
/// queue a large state several times over for a phone that reads at full speed.
inline constexpr Duration unreadPatience = 5s;
/// What may wait unsent however fast the peer reads.
inline constexpr std::size_t mostUnsentBytes = 4 * maximumUnsentBytes;
/// What the kernel may hold unsent for the socket: otherwise it takes megabytes, and a sender learns of a
/// slow peer only seconds of video later.
inline constexpr int kernelUnsentBytes = 64 * 1024;
} // namespace TLSLimits

/// WebSockets to the relay.
namespace WebSocketLimits {
/// A relay that has not answered by then is not there.
inline constexpr Duration connectTimeout = 60s;
/// Well above a relay session's largest message, and the relay's own messages are short.
inline constexpr std::size_t maximumMessageBytes = 256 * 1024;
/// Of the bytes that the socket writes by itself, such as its answers to pings, those that may wait.
inline constexpr std::size_t maximumBacklogBytes = 4 << 20;
/// While this many messages, or bytes of them, wait to be received, the socket reads no more, and the peer
/// is held back. It reads on once half of them are taken.
inline constexpr std::size_t pauseMessages = 256;
inline constexpr std::size_t pauseBytes = 4 << 20;
/// What the socket takes from the network ahead of the WebSocket's parsing; the TLS socket holds as much
/// again. The WebSocket parses a frame only once all of it is there, so the largest one, with its head of at
/// most 14 bytes, must fit: a smaller buffer waits for it for ever, and hears nothing more.
inline constexpr std::size_t readAheadBytes = maximumMessageBytes + 14;
} // namespace WebSocketLimits

} // namespace velk
