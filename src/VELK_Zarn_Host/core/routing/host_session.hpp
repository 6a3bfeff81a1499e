#pragma once

#include "base/bounded_queue.hpp"
#include "base/work_budget.hpp"
#include "connectivity/wire_connection.hpp"
#include "domain/link/host_link.hpp"
#include "wire/message_id_deduplicator.hpp"

namespace velk {

/// Drops streamed samples that arrive late or twice.
class HostRealtimeInputGate {
public:
    /// A stream that would pass the limits is refused.
    bool accept(const ClientID& client, const std::string& behaviorID, std::uint64_t sequence) {
        if (behaviorID.size() > ControllerWireLimits::maximumRealtimeBehaviorIDBytes)
            return false;
        std::pair key{client, behaviorID};
        const auto found = lastSequenceByClientStream_.find(key);
        if (found == lastSequenceByClientStream_.end()) {
            if (sequence == 0 ||
                lastSequenceByClientStream_.size() >= ControllerWireLimits::maximumRealtimeStreams)
                return false;
            lastSequenceByClientStream_.emplace(std::move(key), sequence);
            return true;
        }
        return sequence > std::exchange(found->second, std::max(found->second, sequence));
    }

private:
    std::map<std::pair<ClientID, std::string>, std::uint64_t> lastSequenceByClientStream_;
};

/// One controller connection. Work that waits may keep it: once it is closed it is no longer authorised, and
/// what is sent on it is dropped.
struct HostSession : Pinned {
    static constexpr std::int64_t rememberedMessageIDs = 512;
    static constexpr QueueBounds backlogBounds{.count = ControllerWireLimits::maximumBacklog,
                                               .bytes = ControllerWireLimits::maximumBacklogBytes};
    static std::size_t backlogCost(const ControllerFrameCodec::Received& received) {
        return received.frameBytes;
    }

    HostSession(EventLoop& loop, std::unique_ptr<ControllerByteTransport> transport,
                ControllerConnectionPath path)
        : wire(loop, std::move(transport)), connectionPath(path) {}

    void send(ControllerWirePayload payload, std::optional<ObservabilityTraceContext> trace = std::nullopt) {
        if (isClosed)
            return;
        // Only a client's newest state matters: one still waiting to go out gives way to it.
        if (const auto* state = std::get_if<wire_payload::ClientState>(&payload); state) {
            const std::string key = "clientState " + state->body.clientID.rawValue;
            return wire.sendReplacing(key, std::move(payload), std::move(trace));
        }
        wire.send(std::move(payload), UUID::random(), std::move(trace));
    }

    /// 0 when the feature was not negotiated.
    std::int64_t featureVersion(const ControllerFeatureID& feature) const {
        const std::int64_t* version = lookUp(negotiatedFeatures, feature);
        return version ? *version : 0;
    }
    bool supports(const ControllerFeatureID& feature) const { return featureVersion(feature) > 0; }
    bool isRemote() const { return connectionPath == ControllerConnectionPath::remote; }

    ControllerWireConnection wire;
    const ControllerConnectionPath connectionPath;
    /// These two are only claims until the session is authorised.
    std::string deviceID;
    std::string deviceName;
    bool authorized = false;
    bool isClosed = false;
    std::optional<std::int64_t> negotiatedProtocolMajor;
    NegotiatedFeatures negotiatedFeatures;
    MessageIDDeduplicator inboundIDs{rememberedMessageIDs};
    HostRealtimeInputGate realtimeInputGate;
    /// Present while the pointer lease is this session's joystick's to let go of: the client whose joystick
    /// took it, when no remote trackpad has held it since.
    std::optional<ClientID> joystickPointerClient;
    std::map<ClientID, TaskKeyOrder> taskKeyOrderByClient;
    /// The pairing accepted on this connection: a controller that sends it again is answered as it was.
    std::optional<PairingRequest> acceptedPairing;
    /// Present while a pairing is being stored: what has arrived behind it.
    std::optional<BoundedQueue<ControllerFrameCodec::Received>> backlog;
    /// The requests of this session that are open, each until its answer is sent.
    WorkBudget openRequests{ControllerWireLimits::maximumOpenRequests};
};

using HostSessionPointer = std::shared_ptr<HostSession>;

} // namespace velk
