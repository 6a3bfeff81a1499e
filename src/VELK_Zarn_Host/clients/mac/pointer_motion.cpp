#include "VELK_Zarn_Host/clients/mac/pointer_motion.hpp"

namespace velk {
namespace {

/// Takes the whole pixels out of `remainder` plus `amount`.
Point takeWholePixels(Point& remainder, Point amount) {
    static constexpr double widerThanAnyDesktop = 30'000;
    const auto take = [](double& rest, double more) {
        // What has no size moves nothing, and is never cast.
        if (!std::isfinite(more))
            more = 0;
        double whole = 0;
        rest = std::modf(std::clamp(rest + more, -widerThanAnyDesktop, widerThanAnyDesktop), &whole);
        return whole;
    };
    return {take(remainder.x, amount.x), take(remainder.y, amount.y)};
}

} // namespace

double PointerCurves::trackpadGain(double unitsPerSecond) {
    constexpr double slow = 60;
    constexpr double fast = 1400;
    const double progress = std::clamp((unitsPerSecond - slow) / (fast - slow), 0.0, 1.0);
    return std::lerp(1.0, 4.0, progress * progress * (3 - 2 * progress));
}

double PointerCurves::joystickResponse(double deflection) {
    constexpr double deadZone = 0.08;
    return std::pow(std::clamp((deflection - deadZone) / (1 - deadZone), 0.0, 1.0), 2);
}

double PointerCurves::momentumSpeed(double initialSpeed, Duration elapsed) {
    constexpr Duration timeConstant = 325ms;
    return initialSpeed * std::exp(-toSeconds(elapsed) / toSeconds(timeConstant));
}

bool PointerMotion::move(Point by) {
    const Point step = takeWholePixels(moveRemainder_, by);
    if (step == Point{})
        return true;
    const auto from = input_.currentPointerLocation();
    return from && input_.postPointerMove({from->x + step.x, from->y + step.y}, AutomationTarget::global());
}

bool PointerMotion::scroll(Point by, InjectedScroll style) {
    const Point step = takeWholePixels(scrollRemainder_, by);
    style.horizontal = static_cast<std::int32_t>(step.x);
    style.vertical = static_cast<std::int32_t>(step.y);
    return input_.postScrollEvent(style, AutomationTarget::global());
}

bool PointerMotion::setButton(std::uint32_t button, bool down) {
    const auto location = input_.currentPointerLocation();
    return location && input_.postMouseButton(down, button, *location, AutomationTarget::global());
}

bool PointerMotion::click(std::uint32_t button) {
    const auto location = input_.currentPointerLocation();
    const auto post = [&](bool down) {
        return input_.postMouseButton(down, button, *location, AutomationTarget::global());
    };
    if (!location || !post(true))
        return false;
    if (post(false))
        return true;
    // A button left down would drag whatever the pointer touches next.
    std::ignore = post(false);
    return false;
}

} // namespace velk
