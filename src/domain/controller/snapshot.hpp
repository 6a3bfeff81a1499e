#pragma once

#include "domain/client/action.hpp"
#include "domain/client/client_configuration.hpp"
#include "domain/controller/composer.hpp"
#include "domain/controller/host_registry.hpp"
#include "domain/controller/microphone.hpp"
#include "domain/controller/preferences.hpp"
#include "domain/controller/presentation.hpp"
#include "domain/controller/profiles.hpp"

namespace velk {

enum class ControllerActionIssueKind { warning, error };

struct ControllerActionIssueNotice {
    UUID id;
    ControllerActionIssueKind kind{};
    std::string description;
    bool operator==(const ControllerActionIssueNotice&) const = default;
};

/// The whole state of a controller's board at one moment.
struct ControllerSnapshot {
    std::optional<ClientID> activeClient;
    std::vector<ChatSlot> chatSlots;
    std::optional<std::int64_t> selectedSlotID;
    bool fastModeEnabled = false;
    MicrophonePhase microphonePhase{};
    std::vector<ComposerControl> composerControls;
    std::int64_t composerFocusIndex = 0;
    bool isComposerMenuOpen = false;
    std::optional<std::int64_t> composerMenuOptionIndex;
    std::vector<ReasoningEffort> reasoningEfforts;
    ReasoningEffort reasoningEffort;
    ControllerPreferences preferences;
    bool isDemoRunning = false;
    std::optional<std::string> lastEventDescription;
    std::optional<ControllerActionIssueNotice> lastActionIssue;
    ConnectionCapability connectionCapability{};
    HostConnectionState hostState;
    std::optional<MacClientProfileState> macProfile;
    std::optional<CodexClientProfileState> codexProfile;
    std::optional<ClaudeClientProfileState> claudeProfile;
    std::optional<AgentTaskPreview> clientTaskPreview;
    std::vector<ClientManifest> clientManifests;
    std::map<ClientID, ClientStateSnapshot> clientStates;
    std::map<std::string, ClientAsset> clientAssets;
    std::optional<TranscriptionStateSnapshot> dictation;
    ControllerClientConfiguration clientConfiguration = ControllerClientConfiguration::default_();
    ControllerClientPresentation presentation = ControllerClientPresentation::local();
    ControllerClientDetailState detailState = client_detail::Local{};

    bool isLocalMode() const { return !activeClient; }
    std::optional<ChatSlot> selectedChatSlot() const;
    std::optional<ComposerControl> focusedComposerControl() const;
    std::optional<ComposerOption> focusedComposerOption() const;
    bool isSlotPulsing(std::int64_t slotID) const;
    const std::vector<ControllerKeySlot>& controllerKeySlots() const { return presentation.keySlots; }

    bool operator==(const ControllerSnapshot&) const = default;
};

} // namespace velk
