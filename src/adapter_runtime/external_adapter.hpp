#pragma once

#include "adapter_runtime/adapter_process.hpp"
#include "base/lanes.hpp"
#include "base/observable.hpp"

namespace velk {

/// The host-side life of one custom client: it turns the host's requests into those of the adapter's process,
/// and what comes back into states and results. It never polls and never restarts by itself.
class ExternalAdapter : Pinned {
public:
    using Trace = AdapterProcess::Trace;

    ExternalAdapter(EventLoop& loop, InstalledAdapter installed, AdapterProcess::Folders folders,
                    std::shared_ptr<TechniqueBroker> broker);

    /// Gets the adapter's snapshots and every failure, but not the states that say it is starting.
    std::function<void(const ClientStateSnapshot&)> onState;
    /// Called exactly once for each `execute`.
    std::function<void(const ClientActionResult&)> onActionResult;

    const InstalledAdapter& installed() const { return process_.installed(); }
    const ClientManifest& manifest() const { return installed().manifest.client; }
    const ClientStateSnapshot& state() const { return *state_; }
    /// Absent again once the adapter has reported a state.
    const std::optional<std::string>& failureDetail() const { return *failureDetail_; }
    const ChangeNotifier& changes() const { return changes_; }

    void start();
    void stop();
    void restart();
    /// Waits until what has been asked so far is over: after `stop`, every action then has its result.
    Task<> settled();

    /// A refresh in flight absorbs those that are asked for meanwhile.
    void refresh(Trace trace = {});
    void execute(ClientAction action, UUID requestID, Trace trace = {});
    void realtime(const ClientRealtimeAction& action, const Trace& trace = {});

    // The errors of these reach only their callers.
    Task<std::optional<ClientAsset>> asset(ClientAssetRequest request, Trace trace = {});
    Task<ClientValue> captureDictationTarget(UUID requestID);
    Task<std::optional<ClientValue>> prepareTranscript(UUID requestID, std::string transcript,
                                                       ClientValue target);
    Task<> deliverTranscript(UUID requestID, std::string transcript, ClientValue target,
                             std::optional<ClientValue> preparation);

private:
    Task<> launchProcess();
    Task<> runRefresh(Trace trace, std::uint64_t generation);
    Task<> runAction(Task<ClientActionResult> request, UUID requestID, std::uint64_t generation);
    ClientStateSnapshot ownState(ClientServicePhase phase, std::string detail) const;
    void adopt(const ClientStateSnapshot& state);
    void handleState(const ClientStateSnapshot& state);
    void fail(const std::string& detail);

    AdapterProcess process_;
    ChangeNotifier changes_;
    Observable<ClientStateSnapshot> state_{changes_};
    /// The state as written, which tells a change.
    std::string stateBytes_;
    Observable<std::optional<std::string>> failureDetail_{changes_};
    /// Advances with every stop. What was asked of an earlier child no longer changes the state.
    std::uint64_t generation_ = 0;
    /// Advances with every launch and restart: the handlers of an earlier launch are silent.
    std::uint64_t launches_ = 0;
    TaskHandle launch_;
    TaskHandle refresh_;
    std::vector<TaskHandle> actions_;
    std::size_t runningAtLastSweep_ = 0;
    /// Launches and stops.
    SerialLane lifecycle_;
    TaskScope scope_;
};

} // namespace velk
