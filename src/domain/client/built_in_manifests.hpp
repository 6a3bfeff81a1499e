#pragma once

#include "domain/client/manifest.hpp"

namespace velk {

namespace BuiltInClientManifests {

/// Custom clients may put it on the touch panel without declaring it.
const ControlBehaviorDescriptor& clientSwitcherBehavior();

const ClientManifest& mac();
const ClientManifest& codex();
const ClientManifest& claude();
const ClientManifest& cursor();
/// Mac, Codex, Claude, Cursor.
const std::vector<ClientManifest>& all();

} // namespace BuiltInClientManifests

} // namespace velk
