#pragma once

#include "VELK_Zarn_Host/clients/codex/app_server/app_server_serving.hpp"
#include "VELK_Zarn_Host/clients/codex/app_server/output_splitter.hpp"
#include "automation/stdio_process_channel.hpp"
#include "base/background.hpp"
#include "platform/workspace.hpp"

namespace velk {

/// Runs the runtime that ships inside the ChatGPT application and exchanges lines of JSON with it.
class CodexAppServerClient final : public CodexAppServerServing {
public:
    CodexAppServerClient(EventLoop& loop, ChildProcesses& children, Workspace& workspace)
        : loop_(loop),
          children_(children),
          workspace_(workspace),
          parser_(loop, {.count = 1048576, .bytes = 0}) {}

    Task<CodexRuntime> start() override;
    void stop() override;
    Task<Json> request(std::string method, Json params, CodexRequestOptions options = {}) override;
    const Signal<CodexAppServerEvent>& onEvent() const override { return onEvent_; }

private:
    /// One launch. Nothing that it wrote or reported is heard once it is gone.
    struct Child {
        StdioProcessChannel channel;
        CodexOutputSplitter splitter;
        Lifetime lifetime;
    };
    struct PendingRequest {
        Promise<Json> result;
        bool discardsResult = false;
    };

    Path locateRuntime() const;
    void launch(const Path& executable);
    Task<> shakeHands();
    void write(const Json& message);
    void receive(std::string_view chunk);
    void handle(Json message);
    void complete(std::int64_t requestID, Json response);
    void childEnded(const std::string& message);
    void end(const CodexAppServerError& reason);

    EventLoop& loop_;
    ChildProcesses& children_;
    Workspace& workspace_;
    /// A page of a listing can be megabytes long.
    SerialWorker parser_;
    Signal<CodexAppServerEvent> onEvent_;
    std::unique_ptr<Child> child_;
    std::map<std::int64_t, PendingRequest> pending_;
    std::int64_t nextRequestID_ = 1;
    /// Tells a start that is under way that it has been overtaken.
    std::uint64_t generation_ = 0;
};

} // namespace velk
