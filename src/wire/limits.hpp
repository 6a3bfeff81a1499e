#pragma once

#include "base/time.hpp"

namespace velk {

/// What a controller, or anyone who reaches a listener or the relay, can make the host hold.
namespace ControllerWireLimits {

/// The body of one frame, either way: a client's whole state, or an asset, with room to spare. The relay's
/// control channel carries frames of the same size.
inline constexpr std::size_t maximumFrameBodyBytes = 40 * 1024 * 1024;
/// With its length prefix: what a relayed control frame carries, so that every frame crosses either path.
inline constexpr std::size_t maximumFrameBytes = 4 + maximumFrameBodyBytes;
/// A body at least this large is first read without its inner body, so that one of an unknown kind is
/// never built; below it, building it whole costs less than reading it twice.
inline constexpr std::size_t outlinedBodyBytes = 64 * 1024;

/// What a controller whose pairing is being stored may send behind it: it is about to hear of its pairing
/// and has no call to send more than a few requests first.
inline constexpr std::size_t maximumBacklog = 64;
/// A frame may be large, and the envelope decoded from it holds about as much.
inline constexpr std::size_t maximumBacklogBytes = 4 * 1024 * 1024;

/// Requests of one session that may be open at once, from the dispatcher to their answer: an action that an
/// adapter works on, an asset being read, a preview being set up. A phone's board shows a few dozen controls
/// and asks for each one's asset and action at most once at a time, so a session past this is not a board;
/// each open request holds a task, a timer or a map entry until it is answered.
inline constexpr std::size_t maximumOpenRequests = 256;

/// Connections of each path that have not authorised: the relay announces as many sessions as it likes,
/// and they must not push out the controllers on the local network, nor these them.
inline constexpr std::size_t maximumWaiting = 32;
/// Of them, from one network address: a newcomer from an address that has this many pushes out one of its
/// own, so that one stranger opening connections without end cannot push out a phone in its handshake. A
/// few phones behind one router still connect at once.
inline constexpr std::size_t maximumWaitingPerAddress = 8;
/// Whatever the transport: a relayed one has no limit of its own. A phone is done in well under a second; a
/// connection still at it after this never will be, and holds a descriptor meanwhile.
inline constexpr Duration handshakeTimeLimit = 10s;
/// From the end of the handshake to authorisation. A controller says hello, or asks to pair, at once.
inline constexpr Duration helloTimeLimit = 10s;

/// A controller's name and software texts are stored, shown and copied into every busy notice; nothing
/// longer is meant to be read.
inline constexpr std::size_t maximumNameCharacters = 64;
/// One character may have any number of combining marks.
inline constexpr std::size_t maximumNameBytes = 256;
/// Realtime streams are kept for as long as the connection lives, and a controller streams only a few.
inline constexpr std::size_t maximumRealtimeStreams = 64;
/// A stream is named by its behaviour, whose id is a short word.
inline constexpr std::size_t maximumRealtimeBehaviorIDBytes = 512;

/// The relay may announce a controller's connections without end. A phone makes one at a time, and may make
/// the next before its last has ended; past this many still in their handshake, announcements of that
/// controller are dropped until one finishes or ends.
inline constexpr std::size_t maximumRelayedWaitingPerController = 2;
/// Of the relay's messages that came at once, how many are handled before the loop's other work has a turn:
/// a handshake costs a few hundred microseconds.
inline constexpr std::size_t relayMessagesPerTurn = 16;
/// Of the wire frames that came in one read, or in one relayed frame, how many are decoded and handled before
/// the loop's other work has a turn: a read may hold hundreds of thousands of small ones.
inline constexpr std::size_t framesPerTurn = 16;
/// What may wait behind the frames being handled: a peer that keeps a whole largest frame ahead of them
/// outpaces the host, and would grow it without end.
inline constexpr std::size_t maximumUnhandledBytes = 2 * maximumFrameBytes;
/// Controller hellos remembered, of one controller on one channel. It makes one a session, so this many
/// within the two minutes that one is remembered is far beyond any that only connects; past it, the oldest
/// is forgotten, which only a holder of the credential could bring about, and it needs no replay.
inline constexpr std::size_t maximumAnsweredHellosPerController = 4096;

/// The property-list reader builds a fresh copy of an object at each reference to it and recurses once per
/// level, so a small list could cost gigabytes or the stack. A relay session message is one dictionary of
/// at most eight members: 17 objects.
inline constexpr std::size_t maximumPropertyListObjects = 64;

} // namespace ControllerWireLimits

} // namespace velk
