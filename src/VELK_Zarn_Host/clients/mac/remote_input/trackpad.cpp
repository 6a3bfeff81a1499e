#include "VELK_Zarn_Host/clients/mac/remote_input/trackpad.hpp"

namespace velk {
namespace {

constexpr Duration momentumInterval = 16ms;

Point scaled(Point point, double factor) {
    return {point.x * factor, point.y * factor};
}

/// Absent for a movement too small to tell: the length of a subnormal one has no inverse.
std::optional<Point> direction(Point movement) {
    const double inverse = 1 / std::hypot(movement.x, movement.y);
    return std::isfinite(inverse) ? std::optional(scaled(movement, inverse)) : std::nullopt;
}

} // namespace

bool RemoteTrackpad::handle(const RemoteInputGesture& sample) {
    // Any sample may be the first or the last to arrive, since late ones are dropped on the way.
    const bool isFirst = !gesture_ || gesture_->id != sample.gestureID;
    if (isFirst) {
        if (!letGo())
            return false;
        gesture_ = {.id = sample.gestureID};
    }
    if (std::exchange(gesture_->hasEnded, gesture_->hasEnded || sample.isTerminal()))
        return true;

    const Point before = std::exchange(gesture_->translation, {sample.translationX, sample.translationY});
    const bool isCancelled = sample.phase == RemoteInputGesturePhase::cancelled;
    const Point movement =
        isCancelled ? Point{} : Point{sample.translationX - before.x, sample.translationY - before.y};
    if (direction(movement))
        gesture_->lastMovement = movement;
    bool isPosted = true;
    if (sample.kind == RemoteInputGestureKind::scroll) {
        isPosted = scroll(sample, movement, isFirst);
    } else {
        if (sample.kind == RemoteInputGestureKind::drag && isFirst && !isCancelled) {
            holdsButton_ = pointer_.setButton(PointerMotion::primaryButton, true);
            if (!holdsButton_)
                return false;
        }
        isPosted = pointer_.move(scaled(movement, PointerCurves::trackpadGain(sample.velocity)));
    }
    // A drag's button goes up with its last sample, whatever that sample claims to be.
    return (!sample.isTerminal() || releaseButton()) && isPosted;
}

bool RemoteTrackpad::end(const UUID& gestureID, bool endsTheOneBefore) {
    if (!gesture_ || gesture_->id != gestureID) {
        if (!endsTheOneBefore)
            return true;
        // As when a new gesture's sample comes in time.
        if (!letGo())
            return false;
        gesture_ = {.id = gestureID, .hasEnded = true};
        return true;
    }
    gesture_->hasEnded = true;
    return releaseButton();
}

bool RemoteTrackpad::scroll(const RemoteInputGesture& sample, Point movement, bool isFirst) {
    using enum InjectedScrollPhase;
    const bool isLifted = sample.phase == RemoteInputGesturePhase::ended;
    const auto phase = isLifted ? ended : sample.isTerminal() ? cancelled : isFirst ? began : changed;
    // The content follows the fingers.
    if (!pointer_.scroll(scaled(movement, PointerCurves::trackpadScrollGain),
                         {.continuous = true, .phase = phase}))
        return false;

    const auto heading = direction(gesture_->lastMovement);
    if (isLifted && sample.velocity >= PointerCurves::momentumStartSpeed && heading)
        startMomentum(*heading, std::min(sample.velocity, PointerCurves::momentumMaximumSpeed));
    return true;
}

void RemoteTrackpad::startMomentum(Point direction, double initialSpeed) {
    using enum InjectedScrollMomentumPhase;
    momentum_ = loop_.every(
        momentumInterval, [this, direction, initialSpeed, startedAt = loop_.now(), phase = began]() mutable {
            const double speed = PointerCurves::momentumSpeed(initialSpeed, loop_.now() - startedAt);
            if (speed < PointerCurves::momentumStopSpeed) {
                letGo();
                return;
            }
            const double distance = speed * toSeconds(momentumInterval) * PointerCurves::trackpadScrollGain;
            if (!pointer_.scroll(scaled(direction, distance),
                                 {.continuous = true, .momentumPhase = std::exchange(phase, changed)})) {
                momentum_.cancel();
                const auto report = onMomentumFailure_;
                report();
            }
        });
}

bool RemoteTrackpad::click(RemoteMouseButton button) {
    return letGo() && pointer_.click(button == RemoteMouseButton::primary ? PointerMotion::primaryButton
                                                                          : PointerMotion::secondaryButton);
}

bool RemoteTrackpad::letGo() {
    if (std::exchange(momentum_, {}))
        pointer_.scroll({}, {.continuous = true, .momentumPhase = InjectedScrollMomentumPhase::ended});
    return releaseButton();
}

bool RemoteTrackpad::releaseButton() {
    // Still held if that fails, so that the session's end tries again.
    holdsButton_ = holdsButton_ && !pointer_.setButton(PointerMotion::primaryButton, false);
    return !holdsButton_;
}

} // namespace velk
