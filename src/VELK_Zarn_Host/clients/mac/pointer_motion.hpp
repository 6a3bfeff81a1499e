#pragma once

#include "base/time.hpp"
#include "platform/input_device.hpp"

namespace velk {

/// How input feels. Distances are pixels, and a finger's are the units of the controller's surface.
namespace PointerCurves {

/// Pixels for each unit that a finger moves at this speed: 1 for aiming, rising smoothly to 4 for a flick.
double trackpadGain(double unitsPerSecond);
inline constexpr double trackpadScrollGain = 1.5;

/// The part of full speed for a stick's deflection from 0 to 1: none in the dead zone, then growing as a
/// square.
double joystickResponse(double deflection);
inline constexpr double joystickPointerPixelsPerSecond = 1400;
inline constexpr double joystickScrollPixelsPerSecond = 1800;

/// A scroll that ends at least this fast coasts on, until it has slowed to the second speed.
inline constexpr double momentumStartSpeed = 150;
inline constexpr double momentumStopSpeed = 30;
inline constexpr double momentumMaximumSpeed = 6000;
double momentumSpeed(double initialSpeed, Duration elapsed);

} // namespace PointerCurves

/// Moves the pointer and scrolls by any amount, carrying the fractions over so that slow movement is not
/// lost.
class PointerMotion {
public:
    explicit PointerMotion(InputDevice& input) : input_(input) {}

    // Each says whether it was posted.
    bool move(Point by);
    /// `style` gives the phases.
    bool scroll(Point by, InjectedScroll style = {.continuous = true});
    bool setButton(std::uint32_t button, bool down);
    bool click(std::uint32_t button);

    static constexpr std::uint32_t primaryButton = 0;
    static constexpr std::uint32_t secondaryButton = 1;

private:
    InputDevice& input_;
    Point moveRemainder_;
    Point scrollRemainder_;
};

} // namespace velk
