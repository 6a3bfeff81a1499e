#include "adapter_runtime/external_adapter.hpp"

namespace velk {
namespace {

/// Below this many, a sweep of the ended actions is not worth its walk.
constexpr std::size_t minimumSweep = 64;

ClientActionFailure actionFailure(const Error& error) {
    const auto* processError = dynamic_cast<const AdapterProcessError*>(&error);
    return processError ? processError->actionFailure() : ClientActionFailure::internalFailure;
}

} // namespace

ExternalAdapter::ExternalAdapter(EventLoop& loop, InstalledAdapter installed, AdapterProcess::Folders folders,
                                 std::shared_ptr<TechniqueBroker> broker)
    : process_(loop, std::move(installed), std::move(folders), std::move(broker)),
      changes_(loop),
      lifecycle_(loop, {.count = 64, .bytes = 0}),
      scope_(loop) {
    adopt(process_.installed().isApproved
              ? ownState(ClientServicePhase::starting, "Starting adapter")
              : ownState(ClientServicePhase::permissionRequired, "Full-trust approval required"));
}

void ExternalAdapter::start() {
    if (installed().isApproved && !launch_.isRunning())
        launch_ = lifecycle_.enqueue(launchProcess());
}

void ExternalAdapter::stop() {
    ++generation_;
    std::exchange(launch_, {}).cancel();
    // Left to end with its child: cancelling it would end the child before that is asked to stop.
    refresh_ = {};
    lifecycle_.enqueue(process_.stop());
}

void ExternalAdapter::restart() {
    stop();
    process_.stateHandler = nullptr;
    process_.exitHandler = nullptr;
    ++launches_;
    adopt(ownState(ClientServicePhase::starting, "Restarting adapter"));
    launch_ = lifecycle_.enqueue(launchProcess());
}

Task<> ExternalAdapter::settled() {
    const auto turn = co_await lifecycle_.acquire();
    for (const TaskHandle& action : std::vector(actions_))
        co_await action.join();
}

Task<> ExternalAdapter::launchProcess() {
    this_task::throwIfCancelled();
    // On a task of their own, never under the process's reader: an owner may release the runtime from
    // `onState`, and with it the channel that is reading. What was queued before a restart is dropped.
    const std::uint64_t launch = ++launches_;
    process_.stateHandler = [this, launch](const ClientStateSnapshot& state) {
        scope_.spawn([this, launch, state]() -> Task<> {
            if (launch == launches_)
                handleState(state);
            co_return;
        });
    };
    process_.exitHandler = [this, launch](const std::string& detail) {
        scope_.spawn([this, launch, detail]() -> Task<> {
            if (launch == launches_)
                fail(detail);
            co_return;
        });
    };
    try {
        co_await process_.start();
    } catch (const Error& error) {
        if (!this_task::isAbandoned())
            fail(error.what());
        co_return;
    }
    this_task::throwIfCancelled();
    launch_ = {};
    refresh();
}

void ExternalAdapter::refresh(Trace trace) {
    // A launch ends with a refresh of its own.
    if (!refresh_.isRunning() && !launch_.isRunning())
        refresh_ = scope_.spawn(runRefresh(std::move(trace), generation_));
}

Task<> ExternalAdapter::runRefresh(Trace trace, std::uint64_t generation) {
    try {
        const ClientStateSnapshot state = co_await process_.refresh(std::move(trace));
        if (generation == generation_)
            handleState(state);
    } catch (const Error& error) {
        if (generation == generation_)
            fail(error.what());
    }
}

void ExternalAdapter::execute(ClientAction action, UUID requestID, Trace trace) {
    if (action.clientID != manifest().id) {
        if (onActionResult)
            onActionResult(
                {requestID, action.clientID, false, "Wrong adapter", ClientActionFailure::unknownClient});
        return;
    }
    // The ended are swept only once they could be as many as those running: each action costs the same
    // however many wait.
    if (actions_.size() >= 2 * runningAtLastSweep_ + minimumSweep) {
        std::erase_if(actions_, [](const TaskHandle& earlier) { return !earlier.isRunning(); });
        runningAtLastSweep_ = actions_.size();
    }
    actions_.push_back(scope_.spawn(
        runAction(process_.execute(std::move(action), requestID, std::move(trace)), requestID, generation_)));
}

Task<> ExternalAdapter::runAction(Task<ClientActionResult> request, UUID requestID,
                                  std::uint64_t generation) {
    ClientActionResult result;
    try {
        result = co_await request;
        if (generation != generation_)
            result.resultingState.reset();
        if (result.resultingState)
            handleState(*result.resultingState);
    } catch (const Error& error) {
        result = {requestID, manifest().id, false, error.what(), actionFailure(error)};
        if (generation == generation_ && !launch_.isRunning())
            fail(error.what());
    }
    // An owner that released the runtime from `onState` has cancelled this task with it.
    if (this_task::isAbandoned())
        co_return;
    if (onActionResult)
        onActionResult(result);
}

void ExternalAdapter::realtime(const ClientRealtimeAction& action, const Trace& trace) {
    // In a task like an action, so that the adapter gets the two in the order they came.
    scope_.spawn([this, action, trace, generation = generation_]() -> Task<> {
        try {
            process_.realtime(action, trace);
        } catch (const Error& error) {
            if (generation == generation_ && !launch_.isRunning())
                fail(error.what());
        }
        co_return;
    });
}

Task<std::optional<ClientAsset>> ExternalAdapter::asset(ClientAssetRequest request, Trace trace) {
    if (request.clientID != manifest().id)
        throw AdapterProcessError(AdapterProcessFailure::malformedMessage);
    // Abandoning a request ends the child, and a controller that leaves must not cause that.
    const this_task::CancellationShield shield;
    co_return co_await process_.asset(std::move(request), std::move(trace));
}

Task<ClientValue> ExternalAdapter::captureDictationTarget(UUID requestID) {
    const this_task::CancellationShield shield;
    co_return co_await process_.captureDictationTarget(requestID);
}

Task<std::optional<ClientValue>> ExternalAdapter::prepareTranscript(UUID requestID, std::string transcript,
                                                                    ClientValue target) {
    const this_task::CancellationShield shield;
    co_return co_await process_.prepareTranscript(requestID, std::move(transcript), std::move(target));
}

Task<> ExternalAdapter::deliverTranscript(UUID requestID, std::string transcript, ClientValue target,
                                          std::optional<ClientValue> preparation) {
    const this_task::CancellationShield shield;
    co_await process_.deliverTranscript(requestID, std::move(transcript), std::move(target),
                                        std::move(preparation));
}

ClientStateSnapshot ExternalAdapter::ownState(ClientServicePhase phase, std::string detail) const {
    return {manifest().id, phase, std::move(detail), installed().manifest.adapterVersion};
}

void ExternalAdapter::adopt(const ClientStateSnapshot& state) {
    // Told apart by its bytes: a text spelt otherwise is still news to controllers, and comparing texts
    // canonically may cost far more than writing them.
    if (std::string bytes = encodeJson(state); bytes != stateBytes_) {
        stateBytes_ = std::move(bytes);
        state_.edit() = state;
    }
}

void ExternalAdapter::handleState(const ClientStateSnapshot& state) {
    adopt(state);
    failureDetail_ = std::nullopt;
    if (onState)
        onState(state);
}

void ExternalAdapter::fail(const std::string& detail) {
    ClientStateSnapshot state = *state_;
    state.servicePhase = ClientServicePhase::failed;
    state.detail = detail;
    state.runtimeVersion = installed().manifest.adapterVersion;
    state.sequence = saturatingAdd(state.sequence, std::uint64_t{1});

    adopt(state);
    failureDetail_ = detail;
    if (onState)
        onState(state);
}

} // namespace velk
