#pragma once

#include "VELK_Zarn_Host/clients/codex/service/service_context.hpp"

namespace velk {

/// Takes the App Server from launch to ready, keeps the service's status, and tries again after a failure.
class CodexRuntimeSupervisor : Pinned {
public:
    struct Hooks {
        /// Before every attempt.
        std::function<void()> willStart;
        std::function<Task<>()> didBecomeReady;
    };

    CodexRuntimeSupervisor(CodexServiceContext context, Hooks hooks)
        : context_(context), hooks_(std::move(hooks)), startup_(context.loop) {}

    void start();
    /// Leaves the status as it is.
    void stop();

    /// Replaces a healthy App Server without a change of status. If that fails, so has the service.
    Task<> relaunchAppServer();
    /// Shows `detail` and schedules a restart.
    void fail(const std::string& detail);

private:
    void attempt();
    Task<> runStartup();
    Task<CodexServiceStatus> connect();
    void setServiceStatus(CodexServicePhase phase, const std::string& detail);
    void setServiceStatus(const CodexServiceStatus& status);

    CodexServiceContext context_;
    Hooks hooks_;
    bool isStarted_ = false;
    /// Since the service was last ready.
    std::size_t restartAttempt_ = 0;
    Timer restart_;
    TaskHandle latestStartup_;
    NewestWinsLane startup_;
};

} // namespace velk
