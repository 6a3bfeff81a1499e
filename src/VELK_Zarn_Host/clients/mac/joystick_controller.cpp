#include "VELK_Zarn_Host/clients/mac/joystick_controller.hpp"

#include "VELK_Zarn_Host/clients/mac/mac_error.hpp"
#include "connectivity/realtime_policy.hpp"

namespace velk {
namespace {

using enum ControllerActionFailure;

constexpr std::uint64_t untrustedSite = 55;
constexpr Duration stepInterval = 8ms;
constexpr Duration arrowRepeatDelay = 350ms;
constexpr Duration arrowRepeatInterval = 60ms;

/// In the order of `MacJoystickDirection`.
constexpr std::array arrowKeys{key_code::upArrow, key_code::rightArrow, key_code::downArrow,
                               key_code::leftArrow};

constexpr std::array<std::string_view, 4> joystickBehaviors{"mac.joystick", "mac.joystick.pointer",
                                                            "mac.joystick.scroll", "mac.joystick.arrows"};

} // namespace

MacJoystickController::MacJoystickController(EventLoop& loop, ObservabilityCenter& observability,
                                             InputDevice& input, DesktopShell& shell)
    : loop_(loop),
      logger_(observability, ObservabilityDomain::mac, "mac.joystick"),
      input_(input),
      shell_(shell),
      pointer_(input) {}

void MacJoystickController::handleRealtime(const ClientRealtimeAction& sample) {
    using enum ClientInteractionType;
    const ClientInteraction& stick = sample.interaction;
    if (stick.type == joystickRelease && contains(joystickBehaviors, sample.behaviorID)) {
        stopAllMotion();
    } else if (stick.type == joystickMove && sample.behaviorID == "mac.joystick.pointer") {
        steer(Motion::pointer, stick);
    } else if (stick.type == joystickMove && sample.behaviorID == "mac.joystick.scroll") {
        steer(Motion::scroll, stick);
    } else if (stick.type == select && sample.behaviorID == "mac.joystick.arrows") {
        if (const auto direction = fromRawValue<MacJoystickDirection>(stick.optionID.value_or("")))
            holdArrow(*direction);
    }
}

void MacJoystickController::handleClientRealtime(ClientRealtimeAction sample) {
    if (sample.behaviorID != "client.joystick.pointer" && sample.behaviorID != "client.joystick.scroll")
        return;
    sample.behaviorID.replace(0, sample.behaviorID.find('.'), "mac");
    handleRealtime(sample);
}

void MacJoystickController::steer(Motion motion, const ClientInteraction& stick) {
    vector_ = MacJoystickVector::clamped(stick.x.value_or(0), stick.y.value_or(0));
    if (motion != motion_) {
        lastStepAt_ = loop_.now();
        steps_ = loop_.every(stepInterval, [this] { step(); });
    }
    keepAlive(motion);
}

void MacJoystickController::holdArrow(MacJoystickDirection direction) {
    const bool isNew = motion_ != Motion::arrows || direction != arrow_;
    arrow_ = direction;
    keepAlive(Motion::arrows);
    if (!isNew)
        return;
    steps_ = loop_.after(arrowRepeatDelay,
                         [this] { steps_ = loop_.every(arrowRepeatInterval, [this] { postArrow(); }); });
    postArrow();
}

void MacJoystickController::keepAlive(Motion motion) {
    motion_ = motion;
    watchdog_ = loop_.after(ControllerRealtimePolicy::joystickInputTimeout, [this] { stopAllMotion(); });
}

void MacJoystickController::stopAllMotion() {
    motion_ = Motion::none;
    steps_.cancel();
    watchdog_.cancel();
}

void MacJoystickController::step() {
    // After a stall the pointer goes on from where it is, rather than leap.
    const Duration elapsed =
        std::min(loop_.now() - std::exchange(lastStepAt_, loop_.now()), 4 * stepInterval);
    const double deflection = std::hypot(vector_.x, vector_.y);
    const double response = PointerCurves::joystickResponse(deflection);
    if (response == 0)
        return;

    const bool movesPointer = motion_ == Motion::pointer;
    // Pushing the stick down scrolls down, which is a negative amount.
    const double speed = movesPointer ? PointerCurves::joystickPointerPixelsPerSecond
                                      : -PointerCurves::joystickScrollPixelsPerSecond;
    const double scale = speed * response * toSeconds(elapsed) / deflection;
    const Point distance{vector_.x * scale, vector_.y * scale};
    if (!(movesPointer ? pointer_.move(distance) : pointer_.scroll(distance)))
        stopAllMotion();
}

// Whole strokes, so that no key can be left down.
void MacJoystickController::postArrow() {
    if (!input_.postKeyStroke({arrowKeys.at(static_cast<std::size_t>(arrow_))}, AutomationTarget::global()))
        stopAllMotion();
}

void MacJoystickController::requireTrust() const {
    if (input_.isTrusted())
        return;
    logger_.error(untrustedSite);
    throw MacControlError(permissionDenied);
}

void MacJoystickController::performWindowAction(MacWindowAction action) {
    using enum DesktopShell::WindowAction;
    constexpr std::array byAction{tileLeft, tileRight, maximize, restore, minimize};
    requireTrust();
    MacControlError::unless(shell_.performWindowAction(byAction.at(static_cast<std::size_t>(action))),
                            focusedApplicationUnavailable);
}

void MacJoystickController::clickAtPointer() {
    requireTrust();
    MacControlError::unless(pointer_.click(PointerMotion::primaryButton), keyEventUnavailable);
}

std::optional<ControllerActionFailure> MacJoystickController::performNavigationPointerClick() {
    try {
        clickAtPointer();
    } catch (const MacControlError& error) {
        return error.code();
    }
    return std::nullopt;
}

void MacJoystickController::pressReturn() {
    requireTrust();
    MacControlError::unless(input_.postKeyStroke({key_code::return_}, AutomationTarget::global()),
                            keyEventUnavailable);
}

} // namespace velk
