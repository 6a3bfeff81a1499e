#pragma once

#include "base/time.hpp"

namespace velk {

/// Replies of a server that may be hostile, such as the relay's, through the bounded client.
namespace HTTPLimits {
/// A few header lines; no reply of such a server needs more.
inline constexpr std::size_t maximumHeadBytes = 16 * 1024;
/// Such a server answers with a short document, if anything.
inline constexpr std::size_t maximumBodyBytes = 1 << 20;
} // namespace HTTPLimits

/// A controller's TLS connection on the local network.
namespace TLSLimits {
/// What a peer may leave unread before the connection fails: well above the largest frame sent to one.
inline constexpr std::size_t maximumUnsentBytes = 64 * 1024 * 1024;
/// What the kernel may hold unsent for the socket: otherwise it takes megabytes, and a sender learns of a
/// slow peer only seconds of video later.
inline constexpr int kernelUnsentBytes = 64 * 1024;
} // namespace TLSLimits

/// WebSockets to the relay.
namespace WebSocketLimits {
/// A relay that has not answered by then is not there.
inline constexpr Duration connectTimeout = 60s;
/// Well above a relay session's largest message, and the relay's own messages are short.
inline constexpr std::size_t maximumMessageBytes = 1 << 20;
/// Of the bytes that the socket writes by itself, such as its answers to pings, those that may wait.
inline constexpr std::size_t maximumBacklogBytes = 4 << 20;
} // namespace WebSocketLimits

} // namespace velk
