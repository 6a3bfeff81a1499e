#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/accessibility_bridge.hpp"
#include "VELK_Zarn_Host/clients/claude/service/snapshot_publisher.hpp"
#include "VELK_Zarn_Host/core/dictation_target.hpp"

namespace velk::claude {

/// Brings Claude to the front and freezes the composer that it shows.
Task<std::unique_ptr<FrozenDictationTarget>> captureDictationTarget(ClaudeDesktopAccessibilityBridge& bridge,
                                                                    SnapshotPublisher& state);

} // namespace velk::claude
