#include "VELK_Zarn_Host/link/mac_interaction_coordinator.hpp"

namespace velk {
namespace {

using enum HostInteractionReadiness;
using Kind = MacInteractionCoordinator::Event::Kind;

constexpr Duration pollingInterval = 250ms;
/// F19, which means nothing. The usual X11 layouts make F13 the key that opens the system settings.
constexpr KeyCode wakeKey = 80;

bool isWakeable(HostInteractionReadiness readiness) {
    return readiness == displayOff || readiness == authenticationRequired;
}

} // namespace

std::string_view failureCode(MacInteractionFailure failure) {
    constexpr std::array codes{"mac.displayWakeFailed", "mac.displayWakeTimeout",
                               "mac.authenticationRequired", "mac.sessionUnavailable",
                               "mac.interactiveCancelled"};
    return codes.at(static_cast<std::size_t>(failure));
}

void MacInteractionCoordinator::start() {
    if (polling_)
        return;
    consoleChanges_ = console_.onChange().subscribe([this] { evaluate(); });
    polling_ = loop_.every(pollingInterval, [this] { evaluate(); });
    evaluate();
}

MacInteractionCoordinator::Outcome MacInteractionCoordinator::perform(Action action) {
    evaluate();
    if (readiness() == ready) {
        dispatch(action);
        return {Outcome::Kind::dispatched};
    }
    if (readiness() == sessionUnavailable) {
        action.fail(MacInteractionFailure::sessionUnavailable);
        return {.kind = Outcome::Kind::failed, .failure = MacInteractionFailure::sessionUnavailable};
    }
    if (pending_)
        return {.kind = Outcome::Kind::busy, .readiness = readiness()};

    pending_ = PendingAction{std::move(action), loop_.now()};
    if (isWakeable(readiness()) && !wakeDisplay(pending_->requestID)) {
        failPendingAction(MacInteractionFailure::displayWakeFailed);
        updateReadiness(systemReadiness());
    }
    return {Outcome::Kind::pending};
}

void MacInteractionCoordinator::requestDisplayWake() {
    evaluate();
    if (!isWakeable(readiness()) || pending_ || wakeOnlyDeadline_)
        return;
    wakeOnlyDeadline_ = loop_.now() + wakeTimeout;
    if (!wakeDisplay(std::nullopt)) {
        wakeOnlyDeadline_.reset();
        updateReadiness(displayOff);
    }
}

bool MacInteractionCoordinator::cancelPendingAction(const std::optional<std::string>& ownerID,
                                                    const std::optional<std::string>& kind) {
    if (!pending_ || (ownerID && ownerID != pending_->ownerID) || (kind && kind != pending_->kind))
        return false;
    failPendingAction(MacInteractionFailure::cancelled);
    return true;
}

std::string MacInteractionCoordinator::busyDetail() const {
    return readiness() == authenticationRequired ? "Unlock Mac to continue" : "Waking Mac…";
}

HostInteractionReadiness MacInteractionCoordinator::systemReadiness() {
    const ConsoleSession::Reading reading = console_.read();
    if (!reading.hasDisplay)
        return sessionUnavailable;
    if (reading.areDisplaysAsleep)
        return displayOff;
    if (!reading.isOnConsole)
        return sessionUnavailable;
    return reading.isLocked ? authenticationRequired : ready;
}

void MacInteractionCoordinator::evaluate() {
    const Readiness reading = systemReadiness();
    const auto requestID = pending_ ? std::optional(pending_->requestID) : std::nullopt;
    if ((reading == ready || pending_) && readiness() == waking && reading != displayOff) {
        onEvent_.emit({Kind::displayWakeCompleted, requestID});
        wakeOnlyDeadline_.reset();
    }

    if (reading == ready) {
        updateReadiness(ready, requestID);
        if (const auto action = std::exchange(pending_, std::nullopt))
            dispatch(*action);
    } else if (pending_) {
        evaluatePending(reading);
    } else {
        evaluateIdle(reading);
    }

    if (!pending_ && readiness() != waking)
        wakeAssertion_.cancel();
}

void MacInteractionCoordinator::evaluateIdle(Readiness reading) {
    if (wakeOnlyDeadline_ && isWakeable(reading) && loop_.now() < *wakeOnlyDeadline_)
        return updateReadiness(waking);
    wakeOnlyDeadline_.reset();
    updateReadiness(reading);
}

void MacInteractionCoordinator::evaluatePending(Readiness reading) {
    const UUID requestID = pending_->requestID;
    const bool isDark = reading == displayOff;
    if (loop_.now() - pending_->submittedAt >= (isDark ? wakeTimeout : authenticationTimeout)) {
        failPendingAction(isDark ? MacInteractionFailure::displayWakeTimedOut
                                 : MacInteractionFailure::authenticationTimedOut);
        updateReadiness(reading);
    } else if (isDark) {
        updateReadiness(waking, requestID);
    } else if (readiness() != authenticationRequired) {
        updateReadiness(authenticationRequired, requestID);
        onEvent_.emit({Kind::authenticationRequired, requestID});
    }
}

bool MacInteractionCoordinator::wakeDisplay(std::optional<UUID> requestID) {
    updateReadiness(waking, requestID);
    onEvent_.emit({Kind::displayWakeRequested, requestID});
    wakeAssertion_ = console_.declareUserActivity();
    // A lock screen shows its prompt at a key, and this one types nothing.
    if (wakeAssertion_ && !input_.postKeyStroke({.keyCode = wakeKey}, AutomationTarget::global()))
        wakeAssertion_.cancel();
    return static_cast<bool>(wakeAssertion_);
}

void MacInteractionCoordinator::updateReadiness(Readiness readiness, std::optional<UUID> requestID) {
    if (readiness == state_.readiness)
        return;
    state_ = {readiness, state_.sequence + 1};
    onEvent_.emit({.kind = Kind::readinessChanged, .requestID = requestID, .state = state_});
}

void MacInteractionCoordinator::dispatch(const Action& action) {
    onEvent_.emit({Kind::actionDispatched, action.requestID});
    action.execute();
}

void MacInteractionCoordinator::failPendingAction(MacInteractionFailure failure) {
    if (const auto action = std::exchange(pending_, std::nullopt)) {
        onEvent_.emit({Kind::pendingCancelled, action->requestID, failure});
        action->fail(failure);
    }
}

} // namespace velk
