#pragma once

#include "adapter_runtime/installed_adapter.hpp"
#include "adapter_runtime/process_error.hpp"
#include "base/task.hpp"

namespace velk {

class AdapterRPCChannel;
class TechniqueBroker;

/// Runs one installed adapter, one child at a time, and holds it to the protocol. Operations throw
/// `AdapterProcessError`, or the `JsonError` or `FileError` of a message that could not be written.
///
/// A request that is awaited elsewhere may outlive this object: it then fails as `terminated`.
class AdapterProcess : Pinned {
public:
    using Trace = std::optional<ObservabilityTraceContext>;

    struct Folders {
        /// The adapter's own.
        Path data;
        Path temporary;
    };

    static constexpr Duration stopTimeout = 2s;

    AdapterProcess(EventLoop& loop, InstalledAdapter installed, Folders folders,
                   std::shared_ptr<TechniqueBroker> broker);
    ~AdapterProcess();

    /// Gets only snapshots of the adapter's own client.
    std::function<void(const ClientStateSnapshot&)> stateHandler;
    /// Hears of the end of a child, whatever caused it, unless `start` has been called again since.
    std::function<void(const std::string&)> exitHandler;

    const InstalledAdapter& installed() const { return installed_; }
    /// The beginning of what all the children have written there.
    std::string standardErrorText() const;

    /// Launches the bundle if it is still the one that was approved, and waits for the adapter to start.
    Task<> start();
    /// Gives the adapter `stopTimeout` to finish, then terminates it. Never throws.
    Task<> stop();

    Task<ClientStateSnapshot> refresh(Trace trace);
    Task<ClientActionResult> execute(ClientAction action, UUID requestID, Trace trace);
    Task<ClientAsset> asset(ClientAssetRequest request, Trace trace);
    void realtime(const ClientRealtimeAction& action, const Trace& trace);

    // Both refuse, `unsendableDictationValue`, a value that could not go back with its transcript.
    Task<ClientValue> captureDictationTarget(UUID requestID);
    Task<ClientValue> prepareTranscript(UUID requestID, std::string transcript, ClientValue target);
    Task<> deliverTranscript(UUID requestID, std::string transcript, ClientValue target,
                             std::optional<ClientValue> preparation);

private:
    Task<> requireUnchangedBundle() const;
    void launch();
    Task<> handleIncoming(AdapterRPCChannel& channel, AdapterRPCMessage message);
    void appendStandardError(std::string_view chunk);

    EventLoop& loop_;
    InstalledAdapter installed_;
    Folders folders_;
    std::shared_ptr<TechniqueBroker> broker_;
    std::string stderrData_;
    bool isLaunching_ = false;
    /// Shared with the requests that wait on it.
    std::shared_ptr<AdapterRPCChannel> channel_;
    std::unique_ptr<Lifetime> channelLifetime_;
};

} // namespace velk
