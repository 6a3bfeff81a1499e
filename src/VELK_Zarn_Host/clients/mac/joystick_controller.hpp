#pragma once

#include "VELK_Zarn_Host/clients/mac/pointer_motion.hpp"
#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "domain/client/action.hpp"
#include "domain/mac/mac_action.hpp"
#include "observability/center.hpp"
#include "platform/desktop_shell.hpp"

namespace velk {

/// The board's joystick. A held stick keeps sending its position; when that stops, so does the motion.
class MacJoystickController final : public NavigationPointer, Pinned {
public:
    MacJoystickController(EventLoop& loop, ObservabilityCenter& observability, InputDevice& input,
                          DesktopShell& shell);

    /// Takes the samples of the "mac.joystick…" behaviours.
    void handleRealtime(const ClientRealtimeAction& sample);
    /// Takes those of "client.joystick.pointer" and "client.joystick.scroll", from the agent clients' boards.
    void handleClientRealtime(ClientRealtimeAction sample);
    void stopAllMotion();
    std::optional<ControllerActionFailure> performNavigationPointerClick() override;

    // These throw `MacControlError`.
    void performWindowAction(MacWindowAction action);
    void clickAtPointer();
    void pressReturn();

private:
    enum class Motion { none, pointer, scroll, arrows };

    void steer(Motion motion, const ClientInteraction& stick);
    void holdArrow(MacJoystickDirection direction);
    void keepAlive(Motion motion);
    void step();
    void postArrow();
    void requireTrust() const;

    EventLoop& loop_;
    ObservabilityLog logger_;
    InputDevice& input_;
    DesktopShell& shell_;
    PointerMotion pointer_;
    Motion motion_ = Motion::none;
    MacJoystickVector vector_;
    MacJoystickDirection arrow_{};
    Instant lastStepAt_;
    Timer steps_;
    Timer watchdog_;
};

} // namespace velk
