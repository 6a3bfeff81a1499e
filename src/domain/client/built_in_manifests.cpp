#include "domain/client/built_in_manifests.hpp"

#include "base/utility.hpp"

namespace velk {
namespace {

using enum CommandCategory;
using Style = ControlInteractionStyle;
using Live = ControlLiveStatePresentation;

/// How a behaviour is worked, and on which controls.
enum class Use {
    key,
    latchingKey,
    fastModeKey,
    dial,
    steppingJoystick,
    continuousJoystick,
    touchNavigation,
    touchTrigger
};

struct Behavior {
    const char* id;
    const char* title;
    const char* description;
    CommandCategory category;
    const char* symbol;
    Use use = Use::key;
};

// clang-format off
constexpr Behavior
    dictationBehavior{"dictation", "Dictation", "Record, transcribe, and insert speech for this client.",
        chat, "mic.fill", Use::latchingKey},
    navigationJoystickBehavior{"client.navigationJoystick", "Navigation joystick",
        "Run the assigned navigation behavior.", navigation, "circle.grid.cross", Use::steppingJoystick},
    navigateBackBehavior{"navigateBack", "Back", "Go back to the previous view.", navigation, "chevron.left"},
    navigateForwardBehavior{"navigateForward", "Forward", "Go forward to the next view.",
        navigation, "chevron.right"},
    toggleSidebarBehavior{"toggleSidebar", "Sidebar", "Show or hide the sidebar.", app, "sidebar.left"},
    clientSwitcherBehavior{"client.switcher", "Client switcher",
        "Switch between clients advertised by the selected Host.",
        navigation, "square.stack.3d.up", Use::touchNavigation},
    clientFocusBehavior{"client.focus", "Show on Mac", "Bring this client's desktop application to the front.",
        navigation, "macwindow.on.rectangle", Use::touchTrigger},
    newTaskBehavior{"newTask", "New task", "Open a new task.", chat, "square.and.pencil"},
    openResourceBehavior{"resource.open", "Open item", "Open the selected item.",
        navigation, "arrow.up.forward.app", Use::touchNavigation},
    previewResourceBehavior{"resource.preview", "Preview item", "Load the selected item's preview.",
        navigation, "doc.text.magnifyingglass", Use::touchNavigation},
    submitComposerBehavior{"composer.submit", "Send composer",
        "Send the text currently visible in the composer.", chat, "arrow.up"},
    approveBehavior{"approval.approve", "Approve request", "Approve the selected task's visible request.",
        chat, "checkmark.circle"},
    declineBehavior{"approval.decline", "Decline request", "Decline the selected task's visible request.",
        chat, "xmark.circle"},
    modelBehavior{"settings.model", "Model", "Choose the model for the selected task.",
        settings, "cpu", Use::dial},
    reasoningBehavior{"settings.reasoning", "Reasoning", "Choose the reasoning effort for the selected task.",
        settings, "brain", Use::dial},
    permissionsBehavior{"settings.permissions", "Permissions",
        "Choose the permission policy for the selected task.", settings, "checkmark.shield", Use::dial};

constexpr Behavior macBehaviors[]{
    clientSwitcherBehavior, openResourceBehavior,
    {"mac.siri", "Siri", "Start Siri listening.", app, "waveform"},
    {"mac.return", "Return", "Press Return in the frontmost application.", app, "return"},
    {"mac.media.previous", "Previous", "Play the previous media item.", navigation, "backward.end"},
    {"mac.media.playPause", "Play/Pause", "Toggle system media playback.", navigation, "playpause"},
    {"mac.media.next", "Next", "Play the next media item.", navigation, "forward.end"},
    {"mac.lockScreen", "Lock Mac", "Lock the Mac immediately.", settings, "lock.fill"},
    {"mac.sleepDisplay", "Sleep Display", "Turn off the Mac's displays.", settings, "display"},
    {"mac.systemMute", "System Mute", "Toggle output mute.", settings, "speaker.slash.fill"},
    {"mac.screenshot", "Screenshot", "Capture the full screen.", navigation, "camera.viewfinder"},
    {"mac.showDesktop", "Show Desktop", "Reveal the desktop.", navigation, "rectangle.on.rectangle.angled"},
    {"mac.missionControl", "Mission Control", "Open Mission Control.", navigation, "square.grid.2x2"},
    {"mac.spotlight", "Spotlight", "Open Spotlight.", navigation, "magnifyingglass"},
    {"mac.escape", "Escape", "Press Escape.", navigation, "escape"},
    {"mac.systemVolume", "System volume", "Turn to adjust volume and press to toggle mute.",
        settings, "speaker.wave.2.fill", Use::dial},
    {"mac.displayBrightness", "Display brightness", "Turn to adjust display brightness.",
        settings, "sun.max.fill", Use::dial},
    {"mac.keepAwake", "Keep Awake", "Choose and apply a Keep Awake duration.", settings, "timer", Use::dial},
    {"mac.joystick", "Mac joystick", "Control windows, pointer, scrolling, or arrow keys.",
        navigation, "arrow.up.and.down.and.arrow.left.and.right", Use::continuousJoystick},
    dictationBehavior,
};

constexpr Behavior codexBehaviors[]{
    clientSwitcherBehavior, clientFocusBehavior, openResourceBehavior, previewResourceBehavior,
    {"realtimeVoice", "Voice chat", "Start or end a visible ChatGPT Voice conversation.", chat, "waveform"},
    {"composer.toggleFastMode", "Fast mode", "Turn Fast mode on or off.",
        settings, "bolt.fill", Use::fastModeKey},
    {"composer.togglePlanMode", "Plan mode", "Turn plan mode on or off.", settings, "list.bullet.clipboard"},
    navigateBackBehavior, navigateForwardBehavior, toggleSidebarBehavior,
    newTaskBehavior, approveBehavior, declineBehavior, submitComposerBehavior, dictationBehavior,
    navigationJoystickBehavior, modelBehavior, reasoningBehavior, permissionsBehavior,
};

constexpr Behavior claudeBehaviors[]{
    clientSwitcherBehavior, clientFocusBehavior, openResourceBehavior, previewResourceBehavior,
    approveBehavior, declineBehavior, newTaskBehavior, submitComposerBehavior, dictationBehavior,
    {"realtimeVoice", "Voice chat", "Start a new Claude voice chat.", chat, "waveform"},
    {"composer.toggleFastMode", "Fast mode", "Turn Claude Fast mode on or off.",
        settings, "bolt.fill", Use::fastModeKey},
    {"composer.togglePlanMode", "Plan mode", "Toggle Claude Plan mode.", settings, "list.bullet.clipboard"},
    toggleSidebarBehavior, navigateBackBehavior, navigateForwardBehavior,
    navigationJoystickBehavior, modelBehavior, reasoningBehavior, permissionsBehavior,
};

constexpr Behavior cursorBehaviors[]{
    clientSwitcherBehavior, clientFocusBehavior, openResourceBehavior, previewResourceBehavior,
    approveBehavior, declineBehavior, newTaskBehavior, submitComposerBehavior, dictationBehavior,
    navigationJoystickBehavior,
};
// clang-format on

struct Assignment {
    ControlID control;
    const char* behaviorID;
};

constexpr Assignment macAssignments[]{
    {ControlID::command0, "mac.siri"},        {ControlID::command1, "mac.missionControl"},
    {ControlID::command2, "mac.showDesktop"}, {ControlID::command3, "mac.media.playPause"},
    {ControlID::command4, "mac.return"},      {ControlID::wide0, "dictation"},
    {ControlID::dial0, "mac.systemVolume"},   {ControlID::joystick0, "mac.joystick"},
    {ControlID::touch0, "client.switcher"},
};

/// A control stays free in a client that lacks its behaviour.
constexpr Assignment agentAssignments[]{
    {ControlID::command0, "realtimeVoice"},    {ControlID::command1, "approval.approve"},
    {ControlID::command2, "approval.decline"}, {ControlID::command3, "newTask"},
    {ControlID::command4, "composer.submit"},  {ControlID::wide0, "dictation"},
    {ControlID::dial0, "settings.reasoning"},  {ControlID::joystick0, "client.navigationJoystick"},
    {ControlID::touch0, "client.switcher"},
};

ControlBehaviorDescriptor descriptor(const Behavior& behavior) {
    struct Controls {
        std::set<ControlType> types;
        Style style;
        std::optional<Live> liveState;
    };
    static const std::set keys{ControlType::acrylicKey, ControlType::commandKey, ControlType::wideBar};
    static const std::map<Use, Controls> controlsByUse{
        {Use::key, {keys, Style::trigger}},
        {Use::latchingKey, {keys, Style::pressReleaseLatch}},
        {Use::fastModeKey, {keys, Style::trigger, Live::fastMode}},
        {Use::dial, {{ControlType::dial}, Style::rotary, Live::contextualPixelPanel}},
        {Use::steppingJoystick, {{ControlType::joystick}, Style::directional}},
        {Use::continuousJoystick, {{ControlType::joystick}, Style::continuousDirectional}},
        {Use::touchNavigation, {{ControlType::touchPanel}, Style::touchNavigation}},
        {Use::touchTrigger, {{ControlType::touchPanel}, Style::trigger}},
    };
    const Controls& controls = controlsByUse.at(behavior.use);
    return {.id = behavior.id,
            .title = behavior.title,
            .description = behavior.description,
            .category = behavior.category,
            .symbol = behavior.symbol,
            .compatibleControlTypes = controls.types,
            .interactionStyle = controls.style,
            .liveStatePresentation = controls.liveState};
}

template <const Behavior& behavior>
const ControlBehaviorDescriptor& shared() {
    static const ControlBehaviorDescriptor value = descriptor(behavior);
    return value;
}

constexpr std::array settingsBehaviorTable{modelBehavior, reasoningBehavior, permissionsBehavior};

/// Adds what follows from the client's identifier and style, and its behaviours after the six slots.
ClientManifest completed(ClientManifest manifest, std::span<const Behavior> behaviors) {
    const bool isAgent = manifest.surfaceStyle == ControllerSurfaceStyle::agent;
    manifest.displayName = manifest.id.displayName();
    manifest.subtitle = manifest.id.subtitle();
    manifest.symbol = manifest.id.symbol();
    manifest.presentationMetadata[ClientPresentationMetadataKey::touchArtwork] =
        manifest.id.rawValue + "Mark";

    manifest.behaviors = ControlBehaviorDescriptor::clientSlots(isAgent ? "Task" : "Application");
    for (const ControlID control : allCases<ControlID>()) {
        if (type(control) == ControlType::acrylicKey)
            manifest.defaultAssignments[control] = {manifest.behaviors.at(*ordinal(control)).id};
    }
    std::ranges::transform(behaviors, std::back_inserter(manifest.behaviors), descriptor);
    for (const auto& [control, behaviorID] : isAgent ? agentAssignments : macAssignments) {
        if (findBy(manifest.behaviors, &ControlBehaviorDescriptor::id, behaviorID))
            manifest.defaultAssignments[control] = {behaviorID};
    }
    return manifest;
}

} // namespace

namespace BuiltInClientManifests {

const ControlBehaviorDescriptor& dictationBehavior() {
    return shared<velk::dictationBehavior>();
}
const ControlBehaviorDescriptor& navigationJoystickBehavior() {
    return shared<velk::navigationJoystickBehavior>();
}
const ControlBehaviorDescriptor& navigateBackBehavior() {
    return shared<velk::navigateBackBehavior>();
}
const ControlBehaviorDescriptor& navigateForwardBehavior() {
    return shared<velk::navigateForwardBehavior>();
}
const ControlBehaviorDescriptor& toggleSidebarBehavior() {
    return shared<velk::toggleSidebarBehavior>();
}
const ControlBehaviorDescriptor& clientSwitcherBehavior() {
    return shared<velk::clientSwitcherBehavior>();
}
const ControlBehaviorDescriptor& clientFocusBehavior() {
    return shared<velk::clientFocusBehavior>();
}
const ControlBehaviorDescriptor& newTaskBehavior() {
    return shared<velk::newTaskBehavior>();
}
const ControlBehaviorDescriptor& openResourceBehavior() {
    return shared<velk::openResourceBehavior>();
}
const ControlBehaviorDescriptor& previewResourceBehavior() {
    return shared<velk::previewResourceBehavior>();
}
const ControlBehaviorDescriptor& submitComposerBehavior() {
    return shared<velk::submitComposerBehavior>();
}
const ControlBehaviorDescriptor& approveBehavior() {
    return shared<velk::approveBehavior>();
}
const ControlBehaviorDescriptor& declineBehavior() {
    return shared<velk::declineBehavior>();
}

const std::vector<ControlBehaviorDescriptor>& settingsBehaviors() {
    static const auto behaviors = [] {
        std::vector<ControlBehaviorDescriptor> descriptors;
        std::ranges::transform(settingsBehaviorTable, std::back_inserter(descriptors), descriptor);
        return descriptors;
    }();
    return behaviors;
}

const std::vector<ClientSettingDescriptor>& agentSettings() {
    static const auto settings = [] {
        std::vector<ClientSettingDescriptor> choices;
        for (const Behavior& behavior : settingsBehaviorTable)
            choices.push_back(
                {.id = behavior.id, .title = behavior.title, .kind = ClientSettingKind::choice});
        return choices;
    }();
    return settings;
}

using enum ControllerCapability;
using enum ClientTechnique;

const ClientManifest& mac() {
    static const ClientManifest manifest =
        completed({.id = ClientID::mac,
                   .surfaceStyle = ControllerSurfaceStyle::application,
                   .capabilities = {applicationSelection, volume, mute, composerSubmission, dictation},
                   .integrationKind = ClientIntegrationKind::native,
                   .techniques = {inputInjection, accessibilityAutomation, osAPIs, cli},
                   .presentationMetadata = {{ClientPresentationMetadataKey::resourceLayout,
                                             rawValue(ClientResourceLayout::rankedApplications)}}},
                  macBehaviors);
    return manifest;
}

const ClientManifest& codex() {
    static const ClientManifest manifest =
        completed({.id = ClientID::codex,
                   .surfaceStyle = ControllerSurfaceStyle::agent,
                   .capabilities = {taskSelection, taskPreview, approvals, composerSubmission, dictation,
                                    taskLifecycleNotifications},
                   .integrationKind = ClientIntegrationKind::native,
                   .settings = agentSettings(),
                   .techniques = {inputInjection, accessibilityAutomation, osAPIs, URLs, localServers,
                                  storageInspection}},
                  codexBehaviors);
    return manifest;
}

const ClientManifest& claude() {
    static const ClientManifest manifest = completed(
        {.id = ClientID::claude,
         .surfaceStyle = ControllerSurfaceStyle::agent,
         .capabilities = {taskSelection, taskPreview, approvals, composerSubmission, dictation,
                          taskLifecycleNotifications},
         .integrationKind = ClientIntegrationKind::pinnedPrivate,
         .settings = agentSettings(),
         .techniques = {inputInjection, accessibilityAutomation, osAPIs, storageInspection, customHooks}},
        claudeBehaviors);
    return manifest;
}

const ClientManifest& cursor() {
    static const ClientManifest manifest =
        completed({.id = ClientID::cursor,
                   .surfaceStyle = ControllerSurfaceStyle::agent,
                   .capabilities = {taskSelection, taskPreview, approvals, composerSubmission, dictation},
                   .integrationKind = ClientIntegrationKind::pinnedPrivate,
                   .techniques = {inputInjection, osAPIs, URLs, storageInspection}},
                  cursorBehaviors);
    return manifest;
}

const std::vector<ClientManifest>& all() {
    static const std::vector manifests{mac(), codex(), claude(), cursor()};
    return manifests;
}

} // namespace BuiltInClientManifests

} // namespace velk
