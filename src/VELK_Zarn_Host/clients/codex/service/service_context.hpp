#pragma once

#include "VELK_Zarn_Host/clients/codex/service/dependencies.hpp"
#include "VELK_Zarn_Host/clients/codex/service/event_log.hpp"
#include "VELK_Zarn_Host/clients/codex/service/refresh_scheduler.hpp"

namespace velk {

/// What the pieces of `CodexIntegrationService` share. Copy it freely: all that it refers to outlives them.
struct CodexServiceContext {
    EventLoop& loop;
    UserDefaults& defaults;
    CodexIntegrationDependencies& channels;
    CodexStateStore& state;
    CodexRefreshScheduler& refresh;
    CodexEventLog log;
};

} // namespace velk
