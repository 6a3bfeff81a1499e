#pragma once

#include "domain/client/client_configuration.hpp"
#include "domain/controller/preferences.hpp"
#include "domain/dictation/transcription.hpp"

namespace velk {

/// Everything that the user can do on a controller's board.
namespace controller_event {
struct ControlInput {
    ControlID controlID{};
    velk::ControlInput input;
    bool operator==(const ControlInput&) const = default;
};
struct ActivateAgentSlot {
    std::int64_t slotIndex = 0;
    std::optional<std::string> resourceID;
    bool operator==(const ActivateAgentSlot&) const = default;
};
struct RequestThreadPreview {
    std::string threadID;
    bool operator==(const RequestThreadPreview&) const = default;
};
struct RespondToUserInput {
    ClientID clientID;
    std::string taskID;
    std::string requestID;
    std::map<std::string, std::vector<std::string>> answers;
    bool operator==(const RespondToUserInput&) const = default;
};
struct SelectChat {
    std::int64_t slotID = 0;
    bool operator==(const SelectChat&) const = default;
};
struct SelectMicrophoneInput {
    std::string id;
    bool operator==(const SelectMicrophoneInput&) const = default;
};
struct SelectDictationEngine {
    TranscriptionProviderID providerID{};
    bool operator==(const SelectDictationEngine&) const = default;
};
struct SelectDictationModel {
    std::string modelID;
    bool operator==(const SelectDictationModel&) const = default;
};
struct DialTurn {
    std::int64_t delta = 0;
    bool operator==(const DialTurn&) const = default;
};
struct Joystick {
    JoystickDirection direction{};
    bool operator==(const Joystick&) const = default;
};
struct InvokeCommand {
    std::string id;
    bool operator==(const InvokeCommand&) const = default;
};
struct SelectClientBehaviorOption {
    std::string behaviorID;
    std::string optionID;
    bool operator==(const SelectClientBehaviorOption&) const = default;
};
struct ChangeClient {
    ClientID clientID;
    bool operator==(const ChangeClient&) const = default;
};
struct UpdateClientConfiguration {
    ControllerClientConfiguration configuration;
    bool operator==(const UpdateClientConfiguration&) const = default;
};
struct UpdatePreferences {
    ControllerPreferences preferences;
    bool operator==(const UpdatePreferences&) const = default;
};
struct PairHost {
    std::string hostID;
    std::string code;
    bool operator==(const PairHost&) const = default;
};
struct SelectHost {
    std::string id;
    bool operator==(const SelectHost&) const = default;
};
struct ForgetHost {
    std::string id;
    bool operator==(const ForgetHost&) const = default;
};
struct RequestClientAsset {
    std::string token;
    bool operator==(const RequestClientAsset&) const = default;
};
struct CancelComposerMenu {
    bool operator==(const CancelComposerMenu&) const = default;
};
struct ToggleFastMode {
    bool operator==(const ToggleFastMode&) const = default;
};
struct Approve {
    bool operator==(const Approve&) const = default;
};
struct Decline {
    bool operator==(const Decline&) const = default;
};
struct ForkChat {
    bool operator==(const ForkChat&) const = default;
};
struct MicrophoneDown {
    bool operator==(const MicrophoneDown&) const = default;
};
struct MicrophoneUp {
    bool operator==(const MicrophoneUp&) const = default;
};
struct MicrophoneLatch {
    bool operator==(const MicrophoneLatch&) const = default;
};
struct StopLatchedMicrophone {
    bool operator==(const StopLatchedMicrophone&) const = default;
};
struct SendComposer {
    bool operator==(const SendComposer&) const = default;
};
struct DialPress {
    bool operator==(const DialPress&) const = default;
};
struct BeginHostDiscovery {
    bool operator==(const BeginHostDiscovery&) const = default;
};
} // namespace controller_event

using ControllerEvent =
    std::variant<controller_event::ControlInput, controller_event::ActivateAgentSlot,
                 controller_event::RequestThreadPreview, controller_event::RespondToUserInput,
                 controller_event::SelectChat, controller_event::SelectMicrophoneInput,
                 controller_event::SelectDictationEngine, controller_event::SelectDictationModel,
                 controller_event::DialTurn, controller_event::Joystick, controller_event::InvokeCommand,
                 controller_event::SelectClientBehaviorOption, controller_event::ChangeClient,
                 controller_event::UpdateClientConfiguration, controller_event::UpdatePreferences,
                 controller_event::PairHost, controller_event::SelectHost, controller_event::ForgetHost,
                 controller_event::RequestClientAsset, controller_event::CancelComposerMenu,
                 controller_event::ToggleFastMode, controller_event::Approve, controller_event::Decline,
                 controller_event::ForkChat, controller_event::MicrophoneDown, controller_event::MicrophoneUp,
                 controller_event::MicrophoneLatch, controller_event::StopLatchedMicrophone,
                 controller_event::SendComposer, controller_event::DialPress,
                 controller_event::BeginHostDiscovery>;

} // namespace velk
