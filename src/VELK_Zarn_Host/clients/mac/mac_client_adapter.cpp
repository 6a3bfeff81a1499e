#include "VELK_Zarn_Host/clients/mac/mac_client_adapter.hpp"

#include "VELK_Zarn_Host/clients/mac/mac_client_state.hpp"
#include "VELK_Zarn_Host/clients/mac/mac_error.hpp"
#include "VELK_Zarn_Host/core/client_action_failure.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

using Interaction = ClientInteractionType;

constexpr Duration pollingInterval = 500ms;

template <typename Command>
struct CommandRow {
    std::string_view id;
    Command command;
    const char* detail;
};

constexpr std::array<CommandRow<MacMediaCommand>, 3> mediaCommands{{
    {"mac.media.previous", MacMediaCommand::previous, "Previous media"},
    {"mac.media.playPause", MacMediaCommand::playPause, "Play/Pause"},
    {"mac.media.next", MacMediaCommand::next, "Next media"},
}};

constexpr std::array<CommandRow<MacSystemCommand>, 7> systemCommands{{
    {"mac.lockScreen", MacSystemCommand::lockScreen, "Mac locked"},
    {"mac.sleepDisplay", MacSystemCommand::sleepDisplay, "Display sleeping"},
    {"mac.screenshot", MacSystemCommand::screenshot, "Screenshot captured"},
    {"mac.showDesktop", MacSystemCommand::showDesktop, "Desktop shown"},
    {"mac.missionControl", MacSystemCommand::missionControl, "Mission Control"},
    {"mac.spotlight", MacSystemCommand::spotlight, "Spotlight"},
    {"mac.escape", MacSystemCommand::escape, "Escape"},
}};

constexpr std::array<CommandRow<MacWindowAction>, 5> windowActions{{
    {"tileLeft", MacWindowAction::tileLeft, "Window tiled left"},
    {"tileRight", MacWindowAction::tileRight, "Window tiled right"},
    {"maximize", MacWindowAction::maximize, "Window maximized"},
    {"restore", MacWindowAction::restore, "Window restored"},
    {"minimize", MacWindowAction::minimize, "Window minimized"},
}};

template <typename Command, std::size_t Count>
const CommandRow<Command>* rowFor(const std::array<CommandRow<Command>, Count>& table, std::string_view id) {
    return findBy(table, &CommandRow<Command>::id, id);
}

bool isSlot(std::string_view behavior) {
    return behavior.starts_with("client.slot.");
}

} // namespace

MacClientAdapter::MacClientAdapter(HostContext context, DesktopServices desktop, DesktopShell& shell,
                                   ClientManifest manifest)
    : loop_(context.loop),
      workspace_(desktop.workspace),
      shell_(shell),
      manifest_(std::move(manifest)),
      applications_(context, desktop.workspace, shell),
      volume_(context.loop, desktop.audio),
      remoteCommands_(context.observability, desktop, shell),
      keepAwake_(context.loop, desktop.power, [this] { refresh(); }),
      joystick_(context.loop, context.observability, desktop.input, shell),
      tasks_(context.loop) {}

ClientStateSnapshot MacClientAdapter::state() const {
    return macClientState(currentState_, applications_.applicationCatalog(), applications_.sources(),
                          keepAwake_.activeDuration());
}

void MacClientAdapter::start() {
    refresh();
    pollingTimer_ = loop_.every(pollingInterval, [this] {
        if (!poll_.isRunning())
            poll_ = tasks_.spawn(refreshApplicationSources(Publish::ifChanged));
    });
    focusChanges_ = shell_.focusChanged().subscribe(
        [this] { tasks_.spawn(refreshApplicationSources(Publish::ifChanged)); });
}

void MacClientAdapter::stop() {
    focusChanges_.cancel();
    pollingTimer_.cancel();
    joystick_.stopAllMotion();
}

Task<> MacClientAdapter::refreshApplicationSources(Publish publish) {
    const bool applicationsChanged = co_await applications_.refresh();
    MacStateSnapshot candidate = co_await volume_.snapshot();
    candidate.activeBundleIdentifier = workspace_.frontmostBundleIdentifier();
    candidate.sequence = currentState_.sequence;
    if (publish == Publish::ifChanged && !applicationsChanged && candidate == currentState_)
        co_return;
    currentState_ = std::move(candidate);
    ++currentState_.sequence;
    published_ = state();
    published_.encodingCache.share();
    publishState(published_);
}

Task<> MacClientAdapter::answer(ClientAction action, UUID requestID) {
    ClientActionResult result{.requestID = requestID, .clientID = action.clientID};
    bool refreshes = !isSlot(action.behaviorID);
    try {
        result.detail = co_await performMacAction(action);
        result.success = true;
    } catch (const MacControlError& error) {
        result.detail = error.what();
        result.failure = clientActionFailure(error.code());
    } catch (const ClientActionError& error) {
        result.detail = error.what();
        result.failure = error.code();
        refreshes = false;
    }
    if (refreshes)
        co_await refreshApplicationSources(Publish::always);
    if (result.success)
        result.resultingState = refreshes ? published_ : state();
    publishResult(result);
}

Task<std::string> MacClientAdapter::performMacAction(const ClientAction& action) {
    if (action.clientID != ClientID::mac)
        throw ClientActionError(ClientActionFailure::unknownClient, "Wrong adapter");
    if (action.behaviorID != "resource.open" && !isSlot(action.behaviorID))
        co_return co_await performMacBehavior(action.behaviorID, action.interaction);
    if (!action.targetID)
        throw ClientActionError(ClientActionFailure::invalidRequest, "An application ID is required");
    co_return "Opened " + co_await applications_.launchOrFocus(*action.targetID);
}

Task<std::string> MacClientAdapter::performMacBehavior(const std::string& behavior,
                                                       const ClientInteraction& interaction) {
    const bool isDial = interaction.type == Interaction::dial;
    const bool isPress = interaction.type == Interaction::activate || interaction.type == Interaction::press;

    if (const auto* row = rowFor(mediaCommands, behavior)) {
        remoteCommands_.perform(row->command);
        co_return row->detail;
    }
    if (const auto* row = rowFor(systemCommands, behavior)) {
        co_await remoteCommands_.perform(row->command);
        co_return row->detail;
    }
    if (behavior == "mac.return")
        co_return "Return sent to " + remoteCommands_.pressReturn().applicationName;
    if (behavior == "mac.siri") {
        co_await remoteCommands_.triggerSiri();
        co_return "Siri listening";
    }
    if (behavior == "mac.systemMute" || (behavior == "mac.systemVolume" && isPress)) {
        co_await volume_.toggleMute();
        co_return "Mute toggled";
    }
    if (behavior == "mac.systemVolume" && isDial) {
        co_await volume_.adjustVolume(interaction.delta.value_or(0));
        co_return "Volume adjusted";
    }
    if (behavior == "mac.displayBrightness" && isDial) {
        remoteCommands_.adjustBrightness(interaction.delta.value_or(0));
        co_return "Brightness adjusted";
    }
    if (behavior == "mac.keepAwake")
        co_return co_await setKeepAwake(interaction);
    if (behavior == "mac.joystick")
        co_return performJoystickOption(interaction);
    throw ClientActionError(ClientActionFailure::unsupportedAction, "Unsupported Mac behavior " + behavior);
}

Task<std::string> MacClientAdapter::setKeepAwake(const ClientInteraction& interaction) {
    const auto duration =
        keepAwakeDuration(text::parseSignedInteger(interaction.optionID.value_or("")).value_or(-1));
    if (!duration)
        throw ClientActionError(ClientActionFailure::invalidRequest, "Choose a Keep Awake duration");
    co_await keepAwake_.setDuration(*duration);
    co_return duration == MacKeepAwakeDuration::off ? "Keep Awake off"
                                                    : "Keep Awake: " + std::string(title(*duration));
}

std::string MacClientAdapter::performJoystickOption(const ClientInteraction& interaction) {
    if (interaction.type != Interaction::select || !interaction.optionID)
        throw ClientActionError(ClientActionFailure::invalidRequest, "A joystick action is required");
    if (const auto* row = rowFor(windowActions, *interaction.optionID)) {
        joystick_.performWindowAction(row->command);
        return row->detail;
    }
    if (interaction.optionID == "pointerClick") {
        joystick_.clickAtPointer();
        return "Clicked";
    }
    if (interaction.optionID == "arrowReturn") {
        joystick_.pressReturn();
        return "Return sent";
    }
    throw ClientActionError(ClientActionFailure::invalidRequest, "Unknown joystick action");
}

void MacClientAdapter::realtime(const ClientRealtimeAction& sample) {
    const auto& delta = sample.interaction.delta;
    if (sample.clientID != ClientID::mac)
        return;
    if (sample.interaction.type != Interaction::dial)
        return joystick_.handleRealtime(sample);

    // A dial sends faster than the sound server answers: what comes meanwhile is added to what waits, each
    // sample within its own bound, and no more than a dial can turn across its whole range.
    const auto add = [&](std::optional<std::int64_t>& pending) {
        pending = std::clamp<std::int64_t>(pending.value_or(0) + clampedDialSteps(*delta),
                                           -largestPendingDialSteps, largestPendingDialSteps);
    };
    if (delta && sample.behaviorID == "mac.systemVolume") {
        add(pendingVolumeSteps_);
        if (!volumeDial_.isRunning())
            volumeDial_ = tasks_.spawn(turnVolumeDial());
    } else if (delta && sample.behaviorID == "mac.displayBrightness") {
        add(pendingBrightnessSteps_);
        if (!brightnessDial_.isRunning())
            brightnessDial_ = tasks_.spawn(turnBrightnessDial());
    }
}

Task<> MacClientAdapter::turnVolumeDial() {
    while (const auto steps = std::exchange(pendingVolumeSteps_, std::nullopt)) {
        try {
            // An adjustment moves at most a sample's steps.
            std::int64_t remaining = *steps;
            do {
                const std::int64_t part = clampedDialSteps(remaining);
                co_await volume_.adjustVolume(part);
                remaining -= part;
            } while (remaining != 0);
        } catch (const MacControlError&) {
            // The state that follows shows an output that cannot be set.
        }
        co_await refreshApplicationSources(Publish::always);
    }
}

Task<> MacClientAdapter::turnBrightnessDial() {
    if (const auto steps = std::exchange(pendingBrightnessSteps_, std::nullopt)) {
        try {
            for (std::int64_t remaining = *steps; remaining != 0;) {
                const std::int64_t part = clampedDialSteps(remaining);
                remoteCommands_.adjustBrightness(part);
                remaining -= part;
            }
        } catch (const MacControlError&) {
            // A sample has no answer.
        }
    }
    co_return;
}

Task<std::optional<ClientAsset>> MacClientAdapter::asset(ClientAssetRequest request) {
    if (request.clientID != ClientID::mac)
        co_return std::nullopt;
    auto icon = co_await applications_.iconPNGData(std::move(request.token));
    if (!icon)
        co_return std::nullopt;
    co_return ClientAsset{ClientID::mac, std::move(icon->token), "image/png", std::move(icon->pngData)};
}

} // namespace velk
