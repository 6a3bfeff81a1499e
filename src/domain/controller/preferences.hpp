#pragma once

#include "domain/board/behavior.hpp"
#include "domain/board/surface.hpp"
#include "domain/controller/application_layout.hpp"
#include "domain/controller/joystick_modes.hpp"

namespace velk {

/// What the user of a controller chose for the board. Decoding accepts every earlier stored form.
struct ControllerPreferences {
    static constexpr std::int64_t currentVersion = 27;

    std::int64_t version = currentVersion;
    TaskKeyOrder taskKeyOrder = TaskKeyOrder::recent;
    bool doubleTapTaskPreviewEnabled = true;
    bool acrylicStatusIconsEnabled = true;
    MacJoystickMode macJoystickMode = MacJoystickMode::windowManagement;
    ClientJoystickMode clientJoystickMode = ClientJoystickMode::commands;
    std::set<std::string> excludedDialBehaviorIDs;
    std::set<std::string> excludedJoystickModeIDs;
    std::map<ControlID, ControlBehaviorAssignment> controlAssignments;
    std::map<JoystickDirection, std::string> joystickAssignments = defaultJoystickAssignments();
    std::map<std::string, MacApplicationAssignments> macAppAssignmentsByHost;
    std::map<std::string, MacApplicationLayoutMode> macApplicationLayoutModeByHost;
    std::map<std::string, std::string> microphoneInputDeviceIDByHost;
    /// Waits for `migrateLegacyMachineSettings`.
    std::optional<std::string> legacyMicrophoneInputDeviceID;
    /// Waits for `migrateLegacyDialAssignment`, and is never stored again.
    std::optional<std::string> legacyDialFunction;
    bool mechanicalSoundEnabled = true;
    double mechanicalSoundVolume = 0.82;
    bool alertSoundsEnabled = true;
    bool hapticsEnabled = true;
    double hapticIntensity = 1;

    static ControllerPreferences default_() { return {}; }
    static std::map<JoystickDirection, std::string> defaultJoystickAssignments();

    /// The candidates that are not excluded; the first one when all are.
    std::vector<std::string> offeredDialBehaviorIDs(const std::vector<std::string>& candidates) const;
    std::vector<std::string> offeredJoystickModeIDs(const std::vector<std::string>& candidates) const;

    void assignBehavior(const ControlBehaviorDescriptor& behavior, ControlID control);
    void assignSymbol(std::optional<std::string> symbol, ControlID control);
    /// Also restores the joystick's defaults.
    void resetControlAssignments(std::map<ControlID, ControlBehaviorAssignment> assignments);

    std::string microphoneInputDeviceID(const std::optional<std::string>& hostID) const;
    void setMicrophoneInputDeviceID(std::string deviceID, const std::string& hostID);
    MacApplicationLayoutMode macApplicationLayoutMode(const std::optional<std::string>& hostID) const;
    void setMacApplicationLayoutMode(MacApplicationLayoutMode mode, const std::string& hostID);
    void removeMachineSettings(std::string hostID);

    void migrateLegacyMachineSettings(const std::optional<std::string>& hostID);
    /// Whether there was a legacy value to consume.
    bool migrateLegacyDialAssignment(const std::set<std::string>& supportedBehaviorIDs,
                                     const std::optional<std::string>& localDialBehaviorID);

    bool operator==(const ControllerPreferences&) const = default;
};
VELK_CODER(ControllerPreferences);

} // namespace velk
