#pragma once

#include "base/task.hpp"
#include "domain/client/action.hpp"

namespace velk {

class DictationTarget;

/// How a client hands joystick samples to whoever moves the pointer.
using ClientRealtimeHandler = std::function<void(const ClientRealtimeAction&)>;

/// A client that controllers can drive, built in or custom. Main thread.
class HostClientAdapter : Pinned {
public:
    virtual ~HostClientAdapter() = default;

    virtual const ClientManifest& manifest() const = 0;
    virtual ClientStateSnapshot state() const = 0;
    /// Asked for every streamed sample: override it where `state` is costly.
    virtual std::uint64_t mappingRevision() const { return state().mappingRevision; }

    virtual void start() {}
    virtual void stop() {}
    /// Brings the state up to date.
    virtual void refresh() = 0;
    /// Completes once the state is up to date and has been published.
    virtual Task<> refreshAndPublish() {
        refresh();
        co_return;
    }

    /// Runs an action whose behaviour is advertised. Its result goes to `publishResult`, now or later.
    virtual void execute(const ClientAction& action, UUID requestID) = 0;
    /// Applies a streamed sample, which is never answered.
    virtual void realtime(const ClientRealtimeAction& action) = 0;
    /// The icon or preview for a token. Throws `Error`.
    virtual Task<std::optional<ClientAsset>> asset(ClientAssetRequest) { co_return std::nullopt; }
    /// Null for a client that takes no dictation this way.
    virtual DictationTarget* dictationTarget() { return nullptr; }

    bool advertises(const ClientAction& action) const {
        return findBy(manifest().behaviors, &ControlBehaviorDescriptor::id, action.behaviorID) != nullptr;
    }

    /// Reads the state only for someone who listens: it may be costly.
    void publishState() {
        if (onState)
            onState(state());
    }
    void publishState(const ClientStateSnapshot& state) {
        if (onState)
            onState(state);
    }
    void publishResult(const ClientActionResult& result) {
        if (onActionResult)
            onActionResult(result);
    }

    // The registry sets these.
    std::function<void(const ClientStateSnapshot&)> onState;
    std::function<void(const ClientActionResult&)> onActionResult;
};

} // namespace velk
