#pragma once

#include "base/event_loop.hpp"
#include "observability/center.hpp"
#include "platform/app_info.hpp"
#include "platform/child_process.hpp"
#include "platform/paths.hpp"
#include "platform/user_defaults.hpp"

namespace velk {

/// What nearly every service of the application needs. Copy it freely: all that it refers to outlives them.
struct HostContext {
    EventLoop& loop;
    UserDefaults& defaults;
    ObservabilityCenter& observability;
    const AppInfo& info;
    const Paths& paths;
    ChildProcesses& children;
};

} // namespace velk
