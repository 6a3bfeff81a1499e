#include "VELK_Zarn_Host/clients/codex/service/catalog_recovery.hpp"

namespace velk {
namespace {

constexpr int attemptsInARow = 3;
constexpr Duration restPeriod = 30s;

CodexThreadIDs notListed(CodexThreadIDs threadIDs, const std::vector<CodexListedThread>& listing) {
    for (const CodexListedThread& thread : listing)
        threadIDs.erase(thread.id);
    return threadIDs;
}

} // namespace

Task<std::vector<CodexListedThread>>
CodexCatalogRecovery::fetchTaskCatalog(CodexThreadIDs newlyCreatedThreadIDs) {
    CodexAppServerServing& server = *context_.channels.appServer;
    auto listing = co_await listThreads(server, true);
    const CodexThreadIDs candidates = takeCandidates(notListed(std::move(newlyCreatedThreadIDs), listing));
    if (candidates.empty())
        co_return listing;

    context_.log.started("taskCatalog.staleStateDatabase");
    co_await runtime_.relaunchAppServer();
    listing = co_await listThreads(server, true);
    if (!notListed(candidates, listing).empty())
        listing = co_await listThreads(server, false);

    if (notListed(candidates, listing).empty())
        context_.log.succeeded("taskCatalog.recovered");
    else
        context_.log.failed("taskCatalog.recoveryPending");
    co_return listing;
}

CodexThreadIDs CodexCatalogRecovery::takeCandidates(const CodexThreadIDs& missing) {
    const Instant now = context_.loop.now();
    std::erase_if(attempts_, [&](const auto& entry) {
        const auto& [threadID, attempts] = entry;
        return !missing.contains(threadID) ||
               (attempts.count == attemptsInARow && now >= attempts.last + restPeriod);
    });

    CodexThreadIDs candidates;
    for (const std::string& threadID : missing) {
        if (Attempts& attempts = attempts_[threadID]; attempts.count < attemptsInARow) {
            attempts = {attempts.count + 1, now};
            candidates.insert(threadID);
        }
    }
    return candidates;
}

} // namespace velk
