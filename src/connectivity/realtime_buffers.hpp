#pragma once

// What a controller does with streamed input between two sends.

#include "domain/client/action.hpp"
#include "domain/mac/mac_action.hpp"
#include "domain/mac/remote_input.hpp"

namespace velk {

/// Keeps the latest joystick input, and adds up the steps of the dials.
class ControllerRealtimeInputBuffer {
public:
    /// Returns what must be sent at once.
    std::optional<ControllerRealtimeInput> enqueue(const ControllerRealtimeInput& input);
    /// A held joystick is among them every time, until it is released.
    std::vector<ControllerRealtimeInput> drain();

    bool hasPendingInput() const {
        return activeJoystickInput_ || brightnessDelta_ != 0 || volumeDelta_ != 0;
    }
    void reset() { *this = {}; }

    friend bool operator==(const ControllerRealtimeInputBuffer&,
                           const ControllerRealtimeInputBuffer&) = default;

private:
    std::optional<ControllerRealtimeInput> activeJoystickInput_;
    std::int64_t brightnessDelta_ = 0;
    std::int64_t volumeDelta_ = 0;
};

/// Keeps the latest joystick motion for any other client.
struct ClientRealtimeJoystickBuffer {
    std::optional<ClientRealtimeAction> activeAction;

    /// Returns what must be sent at once.
    std::optional<ClientRealtimeAction> enqueue(ClientRealtimeAction action);
    /// What would end the motion that is held.
    std::optional<ClientRealtimeAction> releaseAction() const;
    void reset() { activeAction.reset(); }

    friend bool operator==(const ClientRealtimeJoystickBuffer&,
                           const ClientRealtimeJoystickBuffer&) = default;
};

/// Works out a gesture's velocity from the samples that are really sent.
class RemoteInputGestureTransmissionNormalizer {
public:
    RemoteInputGesture normalize(RemoteInputGesture gesture, Instant now);
    void reset() { samples_.clear(); }

private:
    struct Sample {
        double translationX = 0;
        double translationY = 0;
        Instant time;
    };

    std::map<UUID, Sample> samples_;
};

} // namespace velk
