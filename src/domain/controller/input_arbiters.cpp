#include "domain/controller/input_arbiters.hpp"

#include "base/utility.hpp"

#include <numbers>

namespace velk {
namespace {

double length(TouchTranslation translation) {
    return std::hypot(translation.x, translation.y);
}

JoystickDirection dominantDirection(TouchTranslation translation) {
    if (std::abs(translation.y) < std::abs(translation.x))
        return translation.x > 0 ? JoystickDirection::right : JoystickDirection::left;
    return translation.y > 0 ? JoystickDirection::down : JoystickDirection::up;
}

float frictionIntensity(double speed) {
    constexpr double imperceptibleSpeed = 8;
    constexpr double speedRange = 90;
    const double intensity = (speed - imperceptibleSpeed) / speedRange;
    return intensity > 0 ? static_cast<float>(std::min(intensity, 1.0)) : 0;
}

} // namespace

std::int64_t DialDragDetents::detent(double verticalTranslation) {
    return saturatingCast<std::int64_t>(verticalTranslation / -pointsPerDetent);
}

MacJoystickVector ContinuousJoystickMapping::vector(TouchTranslation translation,
                                                    double visualMaximumTravel) {
    if (!std::isfinite(visualMaximumTravel) || visualMaximumTravel <= 0)
        return {};
    const double travel = inputTravelMultiplier * visualMaximumTravel;
    return MacJoystickVector::clamped(translation.x / travel, translation.y / travel);
}

AcrylicSlotTapDecision AcrylicSlotTapArbiter::register_(const std::string& slotID, double time,
                                                        bool doubleTapPreviewEnabled) {
    constexpr double tolerance = 0.000'001;
    const bool isSecondTap = pendingSlotID_ == slotID && time - pendingTime_ <= doubleTapWindow + tolerance;
    reset();
    if (!doubleTapPreviewEnabled)
        return tap_decision::Focus{slotID};
    if (isSecondTap)
        return tap_decision::Preview{slotID};
    pendingSlotID_ = slotID;
    pendingTime_ = time;
    return tap_decision::Focus{slotID};
}

std::optional<JoystickGateEvent> JoystickGate::update(TouchTranslation translation,
                                                      double activationDistance) {
    constexpr double rearmFraction = 0.78;
    const double distance = length(translation);
    if (!activeDirection_ && distance >= activationDistance) {
        activeDirection_ = dominantDirection(translation);
        return joystick_gate_event::Activated{*activeDirection_};
    }
    if (activeDirection_ && distance <= rearmFraction * activationDistance) {
        reset();
        return joystick_gate_event::Rearmed{};
    }
    return std::nullopt;
}

bool JoystickPressArbiter::update(TouchTranslation translation, double cancellationDistance) {
    hasStarted_ = true;
    maximumDisplacement_ = std::fmax(maximumDisplacement_, length(translation));
    return maximumDisplacement_ < cancellationDistance;
}

bool JoystickPressArbiter::finish(double cancellationDistance) {
    const bool isPress = hasStarted_ && maximumDisplacement_ < cancellationDistance;
    reset();
    return isPress;
}

std::optional<float> JoystickGateFriction::update(TouchTranslation translation, double maximumTravel,
                                                  double time) {
    constexpr double rimFraction = 0.97;
    constexpr double stepFraction = 0.14;
    constexpr double shortestStep = 1.4;
    constexpr double pulseSpacing = 0.032;
    constexpr double shortestElapsedTime = 1.0 / 240;

    // Phrased so that NaN counts as off the rim; it would otherwise stay in the accumulated travel.
    const double angle = std::atan2(translation.y, translation.x);
    const bool isOnRim = maximumTravel > 0 && length(translation) >= rimFraction * maximumTravel;
    if (!isOnRim || !std::isfinite(angle * maximumTravel)) {
        reset();
        return std::nullopt;
    }
    const auto previous = std::exchange(previous_, Sample{angle, time});
    if (!previous)
        return std::nullopt;

    const double travel =
        maximumTravel * std::abs(std::remainder(angle - previous->angle, 2 * std::numbers::pi));
    const double step = std::max(stepFraction * maximumTravel, shortestStep);
    accumulatedTravel_ += travel;
    const bool isPulseDue = accumulatedTravel_ >= step && time - lastPulseTime_ >= pulseSpacing;
    if (!isPulseDue)
        return std::nullopt;
    accumulatedTravel_ = std::fmod(accumulatedTravel_, step);
    lastPulseTime_ = time;
    return frictionIntensity(travel / std::max(time - previous->time, shortestElapsedTime));
}

} // namespace velk
