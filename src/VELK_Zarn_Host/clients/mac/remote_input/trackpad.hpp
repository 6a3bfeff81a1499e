#pragma once

#include "VELK_Zarn_Host/clients/mac/pointer_motion.hpp"
#include "base/event_loop.hpp"
#include "domain/mac/remote_input.hpp"

namespace velk {

/// Turns the gestures of one session into pointer events. Destroying it lets go of whatever it holds.
class RemoteTrackpad : Pinned {
public:
    /// `onMomentumFailure` may destroy it.
    RemoteTrackpad(EventLoop& loop, InputDevice& input, std::function<void()> onMomentumFailure)
        : loop_(loop), pointer_(input), onMomentumFailure_(std::move(onMomentumFailure)) {}
    ~RemoteTrackpad() { letGo(); }

    // Each says whether its events were posted.
    bool handle(const RemoteInputGesture& sample);
    /// Ends the gesture, if it is the current one, without moving: for its last sample when only its end
    /// counts. Another gesture's ends the current one too when `endsTheOneBefore`.
    bool end(const UUID& gestureID, bool endsTheOneBefore = false);
    bool click(RemoteMouseButton button);

private:
    struct Gesture {
        UUID id;
        Point translation;
        Point lastMovement;
        bool hasEnded = false;
    };

    bool scroll(const RemoteInputGesture& sample, Point movement, bool isFirst);
    void startMomentum(Point direction, double speed);
    bool letGo();
    bool releaseButton();

    EventLoop& loop_;
    PointerMotion pointer_;
    std::function<void()> onMomentumFailure_;
    std::optional<Gesture> gesture_;
    bool holdsButton_ = false;
    Timer momentum_;
};

} // namespace velk
