#include "connectivity/realtime_buffers.hpp"

#include "base/utility.hpp"

namespace velk {
namespace {

using namespace realtime_input;

constexpr std::int64_t maximumBrightnessSteps = 4;
constexpr std::int64_t maximumVolumeSteps = 8;

void addSteps(std::int64_t& sum, std::int64_t steps, std::int64_t limit) {
    sum = std::clamp(saturatingAdd(sum, steps), -limit, limit);
}

} // namespace

std::optional<ControllerRealtimeInput>
ControllerRealtimeInputBuffer::enqueue(const ControllerRealtimeInput& input) {
    match(
        input,
        [&](BrightnessDelta delta) { addSteps(brightnessDelta_, delta.steps, maximumBrightnessSteps); },
        [&](VolumeDelta delta) { addSteps(volumeDelta_, delta.steps, maximumVolumeSteps); },
        [&](JoystickRelease) { activeJoystickInput_.reset(); },
        [&](const auto&) { activeJoystickInput_ = input; });
    return std::holds_alternative<JoystickRelease>(input) ? std::optional(input) : std::nullopt;
}

std::vector<ControllerRealtimeInput> ControllerRealtimeInputBuffer::drain() {
    std::vector<ControllerRealtimeInput> inputs;
    if (activeJoystickInput_)
        inputs.push_back(*activeJoystickInput_);
    if (brightnessDelta_ != 0)
        inputs.push_back(BrightnessDelta{std::exchange(brightnessDelta_, 0)});
    if (volumeDelta_ != 0)
        inputs.push_back(VolumeDelta{std::exchange(volumeDelta_, 0)});
    return inputs;
}

std::optional<ClientRealtimeAction> ClientRealtimeJoystickBuffer::enqueue(ClientRealtimeAction action) {
    if (action.interaction.type == ClientInteractionType::joystickRelease) {
        reset();
        return action;
    }
    activeAction = std::move(action);
    return std::nullopt;
}

std::optional<ClientRealtimeAction> ClientRealtimeJoystickBuffer::releaseAction() const {
    auto release = activeAction;
    if (release)
        release->interaction = {ClientInteractionType::joystickRelease};
    return release;
}

RemoteInputGesture RemoteInputGestureTransmissionNormalizer::normalize(RemoteInputGesture gesture,
                                                                       Instant now) {
    const Sample current{gesture.translationX, gesture.translationY, now};
    if (gesture.phase == RemoteInputGesturePhase::began) {
        samples_[gesture.gestureID] = current;
        return gesture;
    }
    if (gesture.kind == RemoteInputGestureKind::heartbeat)
        return gesture;

    // A sample that has not moved leaves the last one in place, so that the next velocity spans the pause.
    Sample& last = samples_.try_emplace(gesture.gestureID, current).first->second;
    const double distance =
        std::hypot(current.translationX - last.translationX, current.translationY - last.translationY);
    if (distance != 0) {
        if (now > last.time)
            gesture.velocity = distance / toSeconds(now - last.time);
        last = current;
    }
    if (gesture.isTerminal())
        samples_.erase(gesture.gestureID);
    gesture.velocity = std::max(0.0, gesture.velocity);
    return gesture;
}

} // namespace velk
