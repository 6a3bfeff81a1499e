#include "VELK_Zarn_Host/clients/mac/remote_command_controller.hpp"

#include "VELK_Zarn_Host/clients/mac/mac_error.hpp"

namespace velk {
namespace {

using enum ControllerActionFailure;

constexpr std::int32_t brighterKey = 2;
constexpr std::int32_t dimmerKey = 3;
/// In the order of `MacMediaCommand`.
constexpr std::array<std::int32_t, 3> mediaKeys{18, 16, 17};

constexpr std::uint64_t returnUntrustedSite = 68;
constexpr std::uint64_t returnWithoutFrontSite = 72;
constexpr std::uint64_t returnPostSite = 77;

constexpr Duration siriHoldDuration = 800ms;
constexpr std::uint64_t siriUntrustedSite = 106;
constexpr std::uint64_t siriPressSite = 111;
constexpr std::uint64_t siriReleaseSite = 122;

/// Leaves a trace of the failure in the diagnostics.
void require(const ObservabilityLog& log, bool succeeded, std::uint64_t site,
             ControllerActionFailure failure) {
    if (!succeeded)
        log.error(site);
    MacControlError::unless(succeeded, failure);
}

} // namespace

void MacRemoteCommandController::requireTrust() const {
    MacControlError::unless(desktop_.input.isTrusted(), permissionDenied);
}

void MacRemoteCommandController::postMediaKey(std::int32_t keyType) {
    requireTrust();
    MacControlError::unless(desktop_.input.postSystemMediaKey(keyType), keyEventUnavailable);
}

void MacRemoteCommandController::tap(DesktopShell::Key key) {
    requireTrust();
    MacControlError::unless(shell_.postKey(key, true) && shell_.postKey(key, false), keyEventUnavailable);
}

Task<> MacRemoteCommandController::perform(MacSystemCommand command) {
    switch (command) {
    case MacSystemCommand::lockScreen:
        co_return MacControlError::unless(co_await shell_.lockScreen(), internalFailure);
    case MacSystemCommand::sleepDisplay:
        co_return MacControlError::unless(desktop_.power.sleepDisplays(), internalFailure);
    case MacSystemCommand::showDesktop:
        requireTrust();
        co_return MacControlError::unless(shell_.toggleShowDesktop(), internalFailure);
    case MacSystemCommand::screenshot:
        co_return tap(DesktopShell::Key::screenshot);
    case MacSystemCommand::missionControl:
        co_return tap(DesktopShell::Key::overview);
    case MacSystemCommand::spotlight:
        co_return tap(DesktopShell::Key::search);
    case MacSystemCommand::escape:
        requireTrust();
        co_return MacControlError::unless(
            desktop_.input.postKeyStroke({key_code::escape}, AutomationTarget::global()),
            keyEventUnavailable);
    }
}

void MacRemoteCommandController::perform(MacMediaCommand command) {
    postMediaKey(mediaKeys.at(static_cast<std::size_t>(command)));
}

void MacRemoteCommandController::adjustBrightness(std::int64_t steps) {
    requireTrust();
    for (auto remaining = std::abs(clampedDialSteps(steps)); remaining > 0; --remaining)
        postMediaKey(steps > 0 ? brighterKey : dimmerKey);
}

MacReturnTarget MacRemoteCommandController::pressReturn() {
    require(returnLogger_, desktop_.input.isTrusted(), returnUntrustedSite, permissionDenied);
    const auto front = desktop_.workspace.frontmostApplication();
    require(returnLogger_, front.has_value(), returnWithoutFrontSite, focusedApplicationUnavailable);
    require(returnLogger_,
            desktop_.input.postKeyStroke({key_code::return_},
                                         AutomationTarget::process(front->processIdentifier)),
            returnPostSite, keyEventUnavailable);
    return {front->processIdentifier, front->bundleIdentifier, front->name};
}

Task<> MacRemoteCommandController::triggerSiri() {
    require(siriLogger_, desktop_.input.isTrusted(), siriUntrustedSite, permissionDenied);
    require(siriLogger_, shell_.postKey(DesktopShell::Key::assistant, true), siriPressSite,
            keyEventUnavailable);
    bool isReleased = false;
    {
        // Also when the host quits during the hold.
        const ScopeExit release([&] { isReleased = shell_.postKey(DesktopShell::Key::assistant, false); });
        co_await sleepUnlessCancelled(siriHoldDuration);
    }
    require(siriLogger_, isReleased, siriReleaseSite, keyEventUnavailable);
}

} // namespace velk
