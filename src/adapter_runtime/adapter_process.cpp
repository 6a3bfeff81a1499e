#include "adapter_runtime/adapter_process.hpp"

#include "adapter_runtime/bundle_inspection.hpp"
#include "adapter_runtime/rpc_channel.hpp"
#include "adapter_runtime/technique_broker.hpp"
#include "automation/automation_error.hpp"
#include "base/background.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

using enum AdapterProcessFailure;
using namespace VELKAdapterLimits;
using Channel = std::shared_ptr<AdapterRPCChannel>;
using Method = AdapterRPCMethod;

constexpr std::string_view techniquePrefix = "technique.";
constexpr char techniqueFailedCode[] = "technique_failed";
constexpr char oversizeResult[] = "The technique result exceeded the 1 MiB message limit";

AdapterRPCMessage call(Method method, std::optional<ClientValue> params = std::nullopt,
                       const AdapterProcess::Trace& trace = std::nullopt) {
    return {.method = std::string(rawValue(method)), .params = std::move(params), .traceContext = trace};
}

Task<ClientValue> request(Channel channel, AdapterRPCMessage message, Duration limit) {
    if (!channel)
        throw AdapterProcessError(notRunning);
    co_return co_await channel->request(std::move(message), limit);
}

/// A result that does not decode, or is not the answer to what was asked, ends the child.
template <typename Result, typename Check>
Task<Result> checkedRequest(Channel channel, AdapterRPCMessage message, Duration limit, Check isAnswer) {
    auto result = ClientValueCodec::tryDecode<Result>(co_await request(channel, std::move(message), limit));
    if (result && isAnswer(*result))
        co_return std::move(*result);
    channel->tearDown(AdapterProcessError(malformedMessage));
    throw AdapterProcessError(malformedMessage);
}

/// Kept at capture for the transcript that goes back with the target: over an hour of speech.
constexpr std::size_t transcriptRoom = 64 << 10;

/// Whether the values that an adapter gave can go back to it with the transcript, in one line.
bool isSendable(const AdapterTranscriptDeliveryRequest& delivery) {
    auto message = call(Method::deliverTranscript, ClientValueCodec::encode(delivery));
    message.id = UUID::random().string();
    return encodeJson(message, ClientValueCodec::options).size() <= maximumMessageBytes;
}

/// What the result of an answer to `id` may take, as written: the id is the adapter's, of any length.
std::size_t roomForResult(const std::optional<std::string>& id) {
    const AdapterRPCMessage answer{.id = id, .result = Json::Array{}};
    // Less the empty array.
    const std::size_t rest = encodeJson(answer, ClientValueCodec::options).size() - 2;
    return VELKAdapterLimits::maximumMessageBytes - std::min(rest, VELKAdapterLimits::maximumMessageBytes);
}

void sendFailure(AdapterRPCChannel& channel, const std::optional<std::string>& id,
                 const std::string& failure) {
    try {
        try {
            channel.send({.id = id, .error = AdapterRPCError{techniqueFailedCode, failure}});
        } catch (const AdapterProcessError& error) {
            // A sentence too long to send, such as one that repeats what the adapter asked for.
            if (error.code() != hostMessageTooLarge)
                throw;
            channel.send({.id = id, .error = AdapterRPCError{techniqueFailedCode, oversizeResult}});
        }
    } catch (const Error&) {
        // Nobody is left to tell, or an id that leaves no room for any answer.
    }
}

/// A failing technique never ends the child.
Task<> serveTechnique(AdapterRPCChannel& channel, std::shared_ptr<TechniqueBroker> broker,
                      AdapterRPCMessage message, ClientID client) {
    std::string failure;
    try {
        ClientValue result =
            co_await broker->handle(*message.method, std::move(message.params),
                                    {client.rawValue, message.traceContext}, roomForResult(message.id));
        channel.send({.id = message.id, .result = std::move(result)});
        co_return;
    } catch (const AdapterProcessError& error) {
        failure = error.code() == hostMessageTooLarge ? oversizeResult : error.sentence();
    } catch (const AutomationError& error) {
        failure = error.detail();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    sendFailure(channel, message.id, failure);
}

} // namespace

AdapterProcess::AdapterProcess(EventLoop& loop, InstalledAdapter installed, Folders folders,
                               std::shared_ptr<TechniqueBroker> broker)
    : loop_(loop),
      installed_(std::move(installed)),
      folders_(std::move(folders)),
      broker_(std::move(broker)) {}

AdapterProcess::~AdapterProcess() {
    if (channel_)
        channel_->tearDown(AdapterProcessError(terminated));
}

std::string AdapterProcess::standardErrorText() const {
    return text::sanitized(stderrData_);
}

Task<> AdapterProcess::start() {
    if (!installed_.isApproved)
        throw AdapterProcessError(notApproved);
    if (isLaunching_ || (channel_ && channel_->isOpen()))
        throw AdapterProcessError(alreadyRunning);

    channel_.reset();
    channelLifetime_ = std::make_unique<Lifetime>();
    isLaunching_ = true;
    const ScopeExit finish([this] { isLaunching_ = false; });
    co_await requireUnchangedBundle();
    this_task::throwIfCancelled();
    launch();

    const AdapterInitialization initialization{.clientID = installed_.id(),
                                               .adapterVersion = installed_.manifest.adapterVersion,
                                               .dataDirectory = folders_.data};
    co_await request(channel_, call(Method::initialize, ClientValueCodec::encode(initialization)),
                     startupTimeout);
    co_await request(channel_, call(Method::start), startupTimeout);
}

Task<> AdapterProcess::requireUnchangedBundle() const {
    const bool isUnchanged = co_await offMain([bundle = installed_.bundleURL, digest = installed_.digest] {
        try {
            return inspectBundle(bundle).digest == digest;
        } catch (const AdapterBundleStoreError&) {
            return false;
        } catch (const FileError& error) {
            throw AdapterProcessError(launchFailed, error.what());
        }
    });
    if (!isUnchanged)
        throw AdapterProcessError(notApproved);
}

void AdapterProcess::launch() {
    const ChildProcess::Launch launch{
        .executable = installed_.executableURL,
        .environment = {{"PATH", "/usr/bin:/bin"},
                        {"TMPDIR", folders_.temporary},
                        {"VELK_ZARN_ADAPTER_DATA_DIR", folders_.data}},
        .currentDirectory = installed_.bundleURL,
        // One that ignores the end of its input would otherwise outlive a host that was killed.
        .endsWithHost = true,
    };
    AdapterRPCChannel::Handlers handlers{
        .onCall = std::bind_front(&AdapterProcess::handleIncoming, this),
        .onStandardError =
            channelLifetime_->guard([this](std::string_view chunk) { appendStandardError(chunk); }),
        .onExit = channelLifetime_->guard([this](std::int32_t status) {
            if (exitHandler)
                exitHandler("Adapter exited with status " + std::to_string(status));
        }),
    };
    try {
        channel_ =
            std::make_shared<AdapterRPCChannel>(loop_, broker_->children(), launch, std::move(handlers));
    } catch (const FileError& error) {
        throw AdapterProcessError(launchFailed, error.what());
    }
}

Task<> AdapterProcess::stop() {
    const Channel channel = channel_;
    if (!channel)
        co_return;
    try {
        const this_task::CancellationShield shield;
        co_await channel->request(call(Method::stop), stopTimeout);
    } catch (const Error&) {
        // It is stopped whatever it answers.
    }
    channel->tearDown(AdapterProcessError(terminated));
}

Task<> AdapterProcess::handleIncoming(AdapterRPCChannel& channel, AdapterRPCMessage message) {
    if (!message.method || message.result || message.error)
        throw AdapterProcessError(malformedMessage);
    if (message.id && message.method->starts_with(techniquePrefix))
        co_return co_await serveTechnique(channel, broker_, std::move(message), installed_.id());
    if (!message.id && message.method == rawValue(Method::log))
        co_return;

    const bool isState = !message.id && message.params && message.method == rawValue(Method::publishState);
    const auto state =
        isState ? ClientValueCodec::tryDecode<ClientStateSnapshot>(*message.params) : std::nullopt;
    if (!state || state->clientID != installed_.id())
        throw AdapterProcessError(malformedMessage);
    if (stateHandler)
        stateHandler(*state);
}

void AdapterProcess::appendStandardError(std::string_view chunk) {
    stderrData_ += chunk.substr(0, maximumDiagnosticOutputBytes - stderrData_.size());
}

Task<ClientStateSnapshot> AdapterProcess::refresh(Trace trace) {
    return checkedRequest<ClientStateSnapshot>(
        channel_, call(Method::refresh, std::nullopt, trace), refreshTimeout,
        [client = installed_.id()](const ClientStateSnapshot& state) { return state.clientID == client; });
}

Task<ClientActionResult> AdapterProcess::execute(ClientAction action, UUID requestID, Trace trace) {
    const AdapterActionInvocation invocation{requestID, std::move(action)};
    return checkedRequest<ClientActionResult>(
        channel_, call(Method::execute, ClientValueCodec::encode(invocation), trace), actionTimeout,
        [client = installed_.id(), requestID](const ClientActionResult& result) {
            return result.requestID == requestID && result.clientID == client &&
                   (!result.resultingState || result.resultingState->clientID == client);
        });
}

Task<ClientAsset> AdapterProcess::asset(ClientAssetRequest request, Trace trace) {
    // The limit of a line bounds the data too.
    return checkedRequest<ClientAsset>(
        channel_, call(Method::asset, ClientValueCodec::encode(request), trace), refreshTimeout,
        [client = installed_.id(), token = request.token](const ClientAsset& asset) {
            return asset.clientID == client && asset.token == token;
        });
}

void AdapterProcess::realtime(const ClientRealtimeAction& action, const Trace& trace) {
    if (!channel_)
        throw AdapterProcessError(notRunning);
    channel_->send(call(Method::realtime, ClientValueCodec::encode(action), trace));
}

Task<ClientValue> AdapterProcess::captureDictationTarget(UUID requestID) {
    const AdapterDictationCaptureRequest capture{requestID};
    ClientValue target = co_await request(
        channel_, call(Method::captureDictationTarget, ClientValueCodec::encode(capture)), actionTimeout);
    // Refused now, while nothing has been said: later the dictation would be lost at its delivery.
    if (!isSendable({requestID, std::string(transcriptRoom, ' '), target, std::nullopt}))
        throw AdapterProcessError(unsendableDictationValue);
    co_return target;
}

Task<ClientValue> AdapterProcess::prepareTranscript(UUID requestID, std::string transcript,
                                                    ClientValue target) {
    AdapterTranscriptDeliveryRequest delivery{requestID, std::move(transcript), std::move(target), {}};
    const AdapterTranscriptPreparationRequest preparation{requestID, delivery.transcript, delivery.target};
    delivery.preparation = co_await request(
        channel_, call(Method::prepareTranscript, ClientValueCodec::encode(preparation)), actionTimeout);
    if (!isSendable(delivery))
        throw AdapterProcessError(unsendableDictationValue);
    co_return std::move(*delivery.preparation);
}

Task<> AdapterProcess::deliverTranscript(UUID requestID, std::string transcript, ClientValue target,
                                         std::optional<ClientValue> preparation) {
    const AdapterTranscriptDeliveryRequest delivery{requestID, std::move(transcript), std::move(target),
                                                    std::move(preparation)};
    co_await request(channel_, call(Method::deliverTranscript, ClientValueCodec::encode(delivery)),
                     actionTimeout);
}

} // namespace velk
