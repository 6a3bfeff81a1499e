#pragma once

#include "base/describe.hpp"

namespace velk {

VELK_ENUM(ControllerSurfaceStyle, agent, application, local);

VELK_ENUM(ControllerCapability, taskSelection, taskPreview, applicationSelection, approvals,
          composerSubmission, dictation, volume, mute, demo, taskLifecycleNotifications);

/// Which of a client's tasks fill the keys.
VELK_ENUM(TaskKeyOrder, sidebar, recent);

} // namespace velk
