#pragma once

#include "VELK_Zarn_Host/clients/codex/app_server/requests.hpp"
#include "VELK_Zarn_Host/clients/codex/service/runtime_supervisor.hpp"

namespace velk {

/// Lists the tasks, and goes after those that the desktop application has just created but that the App
/// Server's database does not show yet.
class CodexCatalogRecovery : Pinned {
public:
    CodexCatalogRecovery(CodexServiceContext context, CodexRuntimeSupervisor& runtime)
        : context_(context), runtime_(runtime) {}

    Task<std::vector<CodexListedThread>> fetchTaskCatalog(CodexThreadIDs newlyCreatedThreadIDs);

private:
    struct Attempts {
        int count = 0;
        Instant last;
    };

    /// Those of `missing` that may be tried now. It counts their attempt.
    CodexThreadIDs takeCandidates(const CodexThreadIDs& missing);

    CodexServiceContext context_;
    CodexRuntimeSupervisor& runtime_;
    std::map<std::string, Attempts> attempts_;
};

} // namespace velk
