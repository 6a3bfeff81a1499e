#pragma once

#include "VELK_Zarn_Host/clients/mac/remote_input/trackpad.hpp"
#include "connectivity/realtime_policy.hpp"

#include <deque>
#include <map>

namespace velk {

/// The remote trackpad and keyboard. A controller has one session at a time, which lasts while it keeps
/// sending.
class MacRemoteInputController : Pinned {
public:
    /// Both ends of the link agree on it.
    static constexpr Duration sessionTimeout = ControllerRealtimePolicy::remoteInputTimeout;
    /// Behind a text that waits for spare keys. Ideographs go out at some 50 a second, so this is more than a
    /// minute of typing, and far more than a person types ahead.
    static constexpr std::size_t maximumCommandsWaiting = 64;

    struct Session {
        std::string ownerID;
        UUID sessionID;
        RemoteInputSurface surface{};
    };

    MacRemoteInputController(EventLoop& loop, InputDevice& input) : loop_(loop), input_(input) {}

    /// The session's heartbeat has stopped, and it has ended.
    std::function<void(const Session&)> onSessionExpired;
    /// Its scroll momentum or a text could not be posted, and it has ended. The text says what went wrong.
    std::function<void(const Session&, RemoteInputFailure, const std::string&)> onSessionFailed;

    /// Replaces any other session of the owner.
    std::optional<RemoteInputFailure> beginSession(const Session& session);
    std::optional<Session> sessionOf(const std::string& ownerID) const;
    /// Drops whatever its keyboard has not typed yet.
    void endSessions(const std::string& ownerID);

    std::optional<RemoteInputFailure> handleGesture(const RemoteInputGesture& gesture,
                                                    const std::string& ownerID);
    /// For a sample too old to act on: its gesture's end still lets go of the button that it holds.
    void endStaleGesture(const RemoteInputGesture& gesture, const std::string& ownerID);
    std::optional<RemoteInputFailure> handleCommand(const RemoteInputCommand& command,
                                                    const std::string& ownerID);

private:
    struct ActiveSession {
        Session session;
        /// Null for the keyboard.
        std::unique_ptr<RemoteTrackpad> trackpad;
        Timer expiry;
        /// A text that waits for spare keys, and what the keyboard sent after it: no more than
        /// `maximumCommandsWaiting`, each of them a key, a click or a text of a bounded size.
        TaskHandle typing;
        std::deque<RemoteInputCommandAction> waiting;
    };

    /// Renews the session, if it is the owner's.
    ActiveSession* touch(const std::string& ownerID, const UUID& sessionID);
    ActiveSession* current(const Session& session);
    bool perform(ActiveSession& active, const RemoteInputCommandAction& action);
    bool type(ActiveSession& active, const remote_input_action::InsertText& insertion);
    /// Goes on with what waited once the text is out, and ends the session when it does not all go out.
    Task<> follow(Session session, Task<> typing);
    RemoteInputFailure postingFailure() const;

    EventLoop& loop_;
    InputDevice& input_;
    std::map<std::string, ActiveSession> sessions_;
    TaskScope typing_{loop_};
};

} // namespace velk
