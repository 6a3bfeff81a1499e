#pragma once

#include "domain/board/control.hpp"
#include "domain/mac/mac_action.hpp"

#include <limits>

namespace velk {

// These turn touch movement into board inputs. Distances are points and times are seconds on any one clock.

/// Grows to the right and downward.
struct TouchTranslation {
    double x = 0;
    double y = 0;
};

namespace DialDragDetents {

inline constexpr double pointsPerDetent = 36;

/// Positive for a drag upward.
std::int64_t detent(double verticalTranslation);

} // namespace DialDragDetents

namespace ContinuousJoystickMapping {

inline constexpr double inputTravelMultiplier = 3;

MacJoystickVector vector(TouchTranslation translation, double visualMaximumTravel);

} // namespace ContinuousJoystickMapping

namespace tap_decision {
struct Focus {
    std::string slotID;
    bool operator==(const Focus&) const = default;
};
struct Preview {
    std::string slotID;
    bool operator==(const Preview&) const = default;
};
} // namespace tap_decision

using AcrylicSlotTapDecision = std::variant<tap_decision::Focus, tap_decision::Preview>;

/// Tells a single tap on a key from the second of a double tap.
class AcrylicSlotTapArbiter {
public:
    static constexpr double doubleTapWindow = 0.35;

    AcrylicSlotTapDecision register_(const std::string& slotID, double time, bool doubleTapPreviewEnabled);
    void reset() { *this = {}; }

    bool operator==(const AcrylicSlotTapArbiter&) const = default;

private:
    std::optional<std::string> pendingSlotID_;
    double pendingTime_ = 0;
};

namespace joystick_gate_event {
struct Activated {
    JoystickDirection direction{};
    bool operator==(const Activated&) const = default;
};
struct Rearmed {
    bool operator==(const Rearmed&) const = default;
};
} // namespace joystick_gate_event

using JoystickGateEvent = std::variant<joystick_gate_event::Activated, joystick_gate_event::Rearmed>;

/// Fires one direction for each excursion of the stick.
class JoystickGate {
public:
    std::optional<JoystickGateEvent> update(TouchTranslation translation, double activationDistance);
    void reset() { *this = {}; }
    std::optional<JoystickDirection> activeDirection() const { return activeDirection_; }

    bool operator==(const JoystickGate&) const = default;

private:
    std::optional<JoystickDirection> activeDirection_;
};

/// Tells a press of the stick's centre from a drag. Both operations answer whether it is still a press.
class JoystickPressArbiter {
public:
    bool update(TouchTranslation translation, double cancellationDistance);
    bool finish(double cancellationDistance);
    void reset() { *this = {}; }

    bool operator==(const JoystickPressArbiter&) const = default;

private:
    bool hasStarted_ = false;
    double maximumDisplacement_ = 0;
};

/// The haptic pulses of a stick that runs along the rim of its gate.
class JoystickGateFriction {
public:
    /// The intensity, from 0 to 1, when a pulse is due.
    std::optional<float> update(TouchTranslation translation, double maximumTravel, double time);
    void reset() { *this = {}; }

    bool operator==(const JoystickGateFriction&) const = default;

private:
    struct Sample {
        double angle = 0;
        double time = 0;
        bool operator==(const Sample&) const = default;
    };

    std::optional<Sample> previous_;
    double accumulatedTravel_ = 0;
    double lastPulseTime_ = -std::numeric_limits<double>::infinity();
};

} // namespace velk
