#pragma once

// What the host asks of the App Server, and how it reads the answers. Malformed entries are skipped.

#include "VELK_Zarn_Host/clients/codex/app_server/app_server_serving.hpp"
#include "domain/agent/codex_state.hpp"

namespace velk {

struct CodexAccount {
    bool needsSignIn = false;
    std::optional<std::string> description;
};

/// The little that the host keeps of one thread of a listing.
struct CodexListedThread {
    std::string id;
    std::string title;
    std::string cwd;
    std::optional<Date> updatedAt;
    std::optional<std::string> statusType;
    std::optional<std::string> lastTurnID;
    std::optional<std::string> lastTurnStatus;
};

Task<CodexAccount> readAccount(CodexAppServerServing& server);
/// Newest first, each once. With `useStateDbOnly` the runtime does not look for logs it has not indexed.
Task<std::vector<CodexListedThread>> listThreads(CodexAppServerServing& server, bool useStateDbOnly);
Task<std::vector<CodexModelDescriptor>> loadModelCatalog(CodexAppServerServing& server);
Task<std::vector<CodexPermissionDescriptor>> loadPermissionProfiles(CodexAppServerServing& server,
                                                                    std::string cwd);

} // namespace velk
