#pragma once

#include "VELK_Zarn_Host/clients/codex/app_server/app_server_serving.hpp"
#include "VELK_Zarn_Host/clients/codex/app_server/output_splitter.hpp"
#include "automation/stdio_process_channel.hpp"
#include "base/background.hpp"
#include "observability/center.hpp"
#include "platform/workspace.hpp"

namespace velk {

/// Runs the runtime that ships inside the ChatGPT application and exchanges lines of JSON with it.
class CodexAppServerClient final : public CodexAppServerServing {
public:
    /// Past this much of the child's output waiting to be parsed or handled, its output is left unread until
    /// half of it is: the runtime then blocks on its pipe, and no line is lost. A runtime that streams a
    /// reply as fast as it can would otherwise take the host's memory, which is far more than any listing
    /// of threads needs at once.
    static constexpr std::size_t maximumWaitingBytes = std::size_t{128} << 20;
    /// What is read before the hold takes effect comes on top: one read, and the longest line that it ends.
    /// Each line counts its newline, so that none measures nothing.
    static constexpr QueueBounds parserBounds{
        .count = maximumWaitingBytes + 2 * CodexOutputSplitter::maximumLineLength,
        .bytes = maximumWaitingBytes + 2 * CodexOutputSplitter::maximumLineLength};

    /// The diagnostics code of the event that says the child's output is held back.
    static constexpr std::string_view heldBackCode = "codex.appServer.outputHeldBack";

    CodexAppServerClient(EventLoop& loop, ChildProcesses& children, Workspace& workspace,
                         ObservabilityCenter& observability)
        : CodexAppServerClient(loop, children, workspace, observability, SerialWorker(loop, parserBounds)) {}
    /// With a parser of the caller's, made with `parserBounds`.
    CodexAppServerClient(EventLoop& loop, ChildProcesses& children, Workspace& workspace,
                         ObservabilityCenter& observability, SerialWorker parser)
        : loop_(loop),
          children_(children),
          workspace_(workspace),
          observability_(observability),
          parser_(std::move(parser)) {}

    Task<CodexRuntime> start() override;
    void stop() override;
    Task<Json> request(std::string method, Json params, CodexRequestOptions options = {}) override;
    const Signal<CodexAppServerEvent>& onEvent() const override { return onEvent_; }
    /// Whether the child's output is being left unread until the parser catches up.
    bool isHoldingBack() const { return child_ && child_->isHeld; }

private:
    /// One launch. Nothing that it wrote or reported is heard once it is gone.
    struct Child {
        StdioProcessChannel channel;
        CodexOutputSplitter splitter;
        /// Of its lines, those that have been split off and not yet handled.
        std::size_t waitingBytes = 0;
        bool isHeld = false;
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
    void parse(std::string line);
    void handle(Json message);
    void complete(std::int64_t requestID, Json response);
    void childEnded(const std::string& message);
    void end(const CodexAppServerError& reason);

    EventLoop& loop_;
    ChildProcesses& children_;
    Workspace& workspace_;
    ObservabilityCenter& observability_;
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
