#include "VELK_Zarn_Host/clients/codex/app_server/app_server_client.hpp"

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "VELK_Zarn_Host/clients/codex/non_blank.hpp"
#include "automation/command_runner.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Failure = CodexAppServerFailure;

constexpr std::string_view runtimeInBundle = "Contents/Resources/codex";
constexpr double versionTimeoutSeconds = 5;
constexpr std::int64_t maximumReportBytes = 65'536;

CodexAppServerError processFailure(std::string_view detail) {
    return {Failure::processFailed, fmt::format("{}: {}", errorDescription(Failure::processFailed), detail)};
}

Task<std::string> readVersion(ChildProcesses& children, Path executable) {
    const CommandResult result =
        co_await CommandRunner::run(children, {.executable = executable,
                                               .arguments = {"--version"},
                                               .input = "",
                                               .timeout = versionTimeoutSeconds,
                                               .maximumOutputBytes = maximumReportBytes});
    if (result.terminationStatus != 0)
        throw processFailure("Could not read the bundled Codex runtime version");
    co_return std::string(text::isValidUTF8(result.standardOutput) ? text::trimmed(result.standardOutput)
                                                                   : "Unknown");
}

} // namespace

Task<CodexRuntime> CodexAppServerClient::start() {
    if (child_ && child_->channel.isRunning()) {
        const std::string path = child_->channel.executablePath();
        co_return CodexRuntime{path, co_await readVersion(children_, path)};
    }

    stop();
    const std::uint64_t generation = generation_;
    co_await workspace_.installedApplicationsRead();
    const Path executable = locateRuntime();
    std::string version = co_await readVersion(children_, executable);
    if (generation != generation_)
        throw CodexAppServerError(Failure::terminated);

    launch(executable);
    try {
        co_await shakeHands();
    } catch (...) {
        // Left running, the child would pass for initialised at the next start.
        if (generation == generation_)
            stop();
        throw;
    }
    co_return CodexRuntime{executable, std::move(version)};
}

void CodexAppServerClient::stop() {
    end(CodexAppServerError(Failure::terminated));
}

Task<Json> CodexAppServerClient::request(std::string method, Json params, CodexRequestOptions options) {
    if (!child_ || !child_->channel.isRunning())
        throw CodexAppServerError(Failure::terminated);

    const std::int64_t id = nextRequestID_++;
    const Promise<Json> result;
    pending_.emplace(id, PendingRequest{result, options.discardResult});
    const ScopeExit withdraw([&] { pending_.erase(id); });
    const Timer deadline =
        loop_.after(options.timeout, [&] { result.reject(CodexAppServerError(Failure::timeout)); });
    write(Json::Object{{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}});
    co_return co_await result.wait();
}

Path CodexAppServerClient::locateRuntime() const {
    const auto application = workspace_.installedApplication(codexBundleIdentifier);
    std::error_code error;
    const Path runtime =
        application ? std::filesystem::canonical(application->location / runtimeInBundle, error) : Path();
    if (runtime.empty() || !isExecutableFile(runtime))
        throw CodexAppServerError(Failure::executableMissing);
    return runtime;
}

void CodexAppServerClient::launch(const Path& executable) {
    child_.reset(new Child{{loop_,
                            children_,
                            {.executable = executable,
                             .arguments = {"app-server", "--stdio"},
                             .environment = {{"PATH", "/usr/bin:/bin"}},
                             .maximumStderrBytes = maximumReportBytes}}});
    try {
        child_->channel.start([this](std::string_view chunk) { receive(chunk); },
                              [this](std::int32_t status, const std::string& errors) {
                                  childEnded(nonBlank(errors).value_or(fmt::format("exit {}", status)));
                              });
    } catch (const Error& error) {
        child_.reset();
        throw processFailure(error.what());
    }
}

Task<> CodexAppServerClient::shakeHands() {
    const Json clientInfo =
        Json::Object{{"name", "velk_zarn_host"}, {"title", "VELK Zarn Host"}, {"version", "0.3.0"}};
    co_await request("initialize", Json::Object{{"clientInfo", clientInfo},
                                                {"capabilities", Json::Object{{"experimentalApi", false}}}});
    write(Json::Object{{"method", "initialized"}, {"params", Json::Object{}}});
}

void CodexAppServerClient::write(const Json& message) {
    if (!child_)
        throw CodexAppServerError(Failure::terminated);
    child_->channel.write(message.dump() + '\n');
}

void CodexAppServerClient::receive(std::string_view chunk) {
    const auto isDiscarded = [this](std::int64_t id) {
        return pending_.contains(id) && pending_.at(id).discardsResult;
    };

    const Child* child = child_.get();
    for (CodexOutputSplitter::Piece& piece : child_->splitter.append(chunk, isDiscarded)) {
        if (const auto* discarded = std::get_if<CodexOutputSplitter::Discarded>(&piece)) {
            complete(discarded->requestID, Json::Object{{"result", Json::Object{}}});
            continue;
        }
        if (const auto* overlong = std::get_if<CodexOutputSplitter::Overlong>(&piece)) {
            if (const PendingRequest* pending = lookUp(pending_, overlong->requestID))
                pending->result.reject(CodexAppServerError(Failure::responseTooLarge));
            continue;
        }
        parse(std::move(std::get<std::string>(piece)));
        if (child_.get() != child)
            return;
    }
    if (child_->waitingBytes >= maximumWaitingBytes && !child_->isHeld) {
        child_->isHeld = true;
        child_->channel.holdOutput(true);
        // A reply that seems to stall while the runtime streams is this, not a hang.
        observability_.record({.name = ObservabilityEventName::diagnostic,
                               .domain = ObservabilityDomain::codex,
                               .severity = ObservabilitySeverity::warning,
                               .stage = ObservabilityStage::client,
                               .outcome = ObservabilityOutcome::blocked,
                               .technique = ObservabilityTechnique::processObservation,
                               .failureCode = std::string(heldBackCode)});
    }
}

void CodexAppServerClient::parse(std::string line) {
    const std::size_t bytes = line.size() + 1;
    const auto deliver = child_->lifetime.guard([this, bytes](std::optional<Json> message) {
        child_->waitingBytes -= bytes;
        if (child_->isHeld && child_->waitingBytes <= maximumWaitingBytes / 2) {
            child_->isHeld = false;
            child_->channel.holdOutput(false);
        }
        if (message)
            handle(std::move(*message));
    });
    const bool isTaken = parser_.tryPost(
        [line = std::move(line), deliver, &loop = loop_] {
            loop.post([deliver = deliver, message = Json::tryParse(line)]() mutable {
                deliver(std::move(message));
            });
        },
        bytes);
    if (!isTaken)
        return childEnded("The runtime's output could not be read as fast as it came");
    child_->waitingBytes += bytes;
}

void CodexAppServerClient::handle(Json message) {
    const auto method = message["method"].string();
    const Json params = message.find("params") ? message["params"] : Json::Object{};
    if (const auto id = message["id"].number(); id && !message.find("method"))
        complete(saturatingCast<std::int64_t>(*id), std::move(message));
    else if (method && message.find("id"))
        onEvent_.emit(codex_app_server_event::Request{message["id"], *method, params});
    else if (method)
        onEvent_.emit(codex_app_server_event::Notification{*method, params});
}

void CodexAppServerClient::complete(std::int64_t requestID, Json response) {
    const PendingRequest* pending = lookUp(pending_, requestID);
    if (!pending)
        return;
    if (Json* result = lookUp(*response.object(), "result"))
        pending->result.resolve(std::move(*result));
    else if (const auto message = response["error"]["message"].string())
        pending->result.reject(CodexAppServerError(Failure::rpc, *message));
    else
        pending->result.reject(CodexAppServerError(Failure::rpc));
}

void CodexAppServerClient::childEnded(const std::string& message) {
    end(processFailure(message));
    onEvent_.emit(codex_app_server_event::Terminated{message});
}

void CodexAppServerClient::end(const CodexAppServerError& reason) {
    ++generation_;
    child_.reset();
    for (const auto& [id, pending] : std::exchange(pending_, {}))
        pending.result.reject(reason);
}

} // namespace velk
