#pragma once

#include "domain/client/manifest.hpp"

namespace velk {

namespace BuiltInClientManifests {

// The behaviours that several built-in clients share, built once.
const ControlBehaviorDescriptor& dictationBehavior();
const ControlBehaviorDescriptor& navigationJoystickBehavior();
const ControlBehaviorDescriptor& navigateBackBehavior();
const ControlBehaviorDescriptor& navigateForwardBehavior();
const ControlBehaviorDescriptor& toggleSidebarBehavior();
/// Custom clients may put it on the touch panel without declaring it.
const ControlBehaviorDescriptor& clientSwitcherBehavior();
const ControlBehaviorDescriptor& clientFocusBehavior();
const ControlBehaviorDescriptor& newTaskBehavior();
const ControlBehaviorDescriptor& openResourceBehavior();
const ControlBehaviorDescriptor& previewResourceBehavior();
const ControlBehaviorDescriptor& submitComposerBehavior();
const ControlBehaviorDescriptor& approveBehavior();
const ControlBehaviorDescriptor& declineBehavior();
/// Model, reasoning and permissions, on the dial.
const std::vector<ControlBehaviorDescriptor>& settingsBehaviors();
/// The settings of the agent clients, one for each of `settingsBehaviors`.
const std::vector<ClientSettingDescriptor>& agentSettings();

const ClientManifest& mac();
const ClientManifest& codex();
const ClientManifest& claude();
const ClientManifest& cursor();
/// Mac, Codex, Claude, Cursor.
const std::vector<ClientManifest>& all();

} // namespace BuiltInClientManifests

} // namespace velk
