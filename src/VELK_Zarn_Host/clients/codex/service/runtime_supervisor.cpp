#include "VELK_Zarn_Host/clients/codex/service/runtime_supervisor.hpp"

#include "VELK_Zarn_Host/clients/codex/app_server/requests.hpp"
#include "base/error_code.hpp"

namespace velk {
namespace {

using Phase = CodexServicePhase;

constexpr std::array restartDelays{2s, 4s, 8s, 16s, 30s};

} // namespace

void CodexRuntimeSupervisor::start() {
    isStarted_ = true;
    attempt();
}

void CodexRuntimeSupervisor::stop() {
    isStarted_ = false;
    startup_.cancel();
    restart_.cancel();
    context_.channels.appServer->stop();
}

Task<> CodexRuntimeSupervisor::relaunchAppServer() {
    // Stopping would fail the request for the models, which is made only once.
    co_await latestStartup_.join();
    this_task::throwIfCancelled();
    context_.channels.appServer->stop();
    try {
        co_await context_.channels.appServer->start();
    } catch (const Error& error) {
        fail(error.what());
        throw;
    }
}

void CodexRuntimeSupervisor::fail(const std::string& detail) {
    if (!isStarted_)
        return;
    setServiceStatus(Phase::failed, detail);
    if (restart_)
        return;
    const auto delay = restartDelays[std::min(restartAttempt_++, restartDelays.size() - 1)];
    restart_ = context_.loop.after(delay, [this] { attempt(); });
}

void CodexRuntimeSupervisor::attempt() {
    hooks_.willStart();
    latestStartup_ = startup_.replace(runStartup());
    restart_.cancel();
}

Task<> CodexRuntimeSupervisor::runStartup() {
    this_task::throwIfCancelled();
    const Instant began = context_.loop.now();
    setServiceStatus({.phase = Phase::starting, .detail = "Starting the background task reader"});
    try {
        setServiceStatus(co_await connect());
    } catch (const Error& error) {
        this_task::throwIfCancelled();
        const bool isMissing = hasCode(error, CodexAppServerFailure::executableMissing);
        context_.log.error(isMissing ? CodexLogSite::runtimeMissing : CodexLogSite::startupFailure);
        if (isMissing)
            setServiceStatus(Phase::unavailable, "Install ChatGPT for macOS to use task slots");
        else
            fail(error.what());
    }
    if (context_.state->service.phase != Phase::starting)
        co_return;

    setServiceStatus(Phase::ready, "Observing ChatGPT tasks in the background");
    context_.log.stateChanged("startup.ready", began);
    restartAttempt_ = 0;
    co_await hooks_.didBecomeReady();
}

Task<CodexServiceStatus> CodexRuntimeSupervisor::connect() {
    const CodexRuntime runtime = co_await context_.channels.appServer->start();
    const CodexAccount account = co_await readAccount(*context_.channels.appServer);
    this_task::throwIfCancelled();
    co_return CodexServiceStatus{
        .phase = account.needsSignIn ? Phase::authenticationRequired : Phase::starting,
        .runtimePath = runtime.path,
        .runtimeVersion = runtime.version,
        .accountDescription = account.description,
        .detail = account.needsSignIn ? "Sign in to ChatGPT" : "Reading ChatGPT tasks"};
}

void CodexRuntimeSupervisor::setServiceStatus(Phase phase, const std::string& detail) {
    context_.state.update([&](CodexStateSnapshot& state) {
        state.service.phase = phase;
        state.service.detail = detail;
    });
}

void CodexRuntimeSupervisor::setServiceStatus(const CodexServiceStatus& status) {
    context_.state.update([&](CodexStateSnapshot& state) { state.service = status; });
}

} // namespace velk
