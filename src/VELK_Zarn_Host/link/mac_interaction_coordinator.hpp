#pragma once

#include "base/event_loop.hpp"
#include "domain/link/host_link.hpp"
#include "platform/console_session.hpp"
#include "platform/input_device.hpp"

namespace velk {

VELK_ENUM(MacInteractionFailure, displayWakeFailed, displayWakeTimedOut, authenticationTimedOut,
          sessionUnavailable, cancelled);

/// How the failure appears in the diagnostics.
std::string_view failureCode(MacInteractionFailure failure);

/// Knows whether the desktop can be acted on, wakes its display, and holds one action until it is awake and
/// unlocked.
class MacInteractionCoordinator : Pinned {
public:
    static constexpr Duration wakeTimeout = 5s;
    static constexpr Duration authenticationTimeout = 30s;

    /// Ends with exactly one of its two steps, unless it is refused as `busy`.
    struct Action {
        UUID requestID;
        std::string ownerID;
        std::string kind;
        std::function<void()> execute;
        std::function<void(MacInteractionFailure)> fail;
    };

    struct Outcome {
        enum class Kind { dispatched, pending, busy, failed };

        Kind kind{};
        /// Only for `busy`: another action waits, and this tells for what.
        std::optional<HostInteractionReadiness> readiness;
        /// Only for `failed`, whose `fail` step has run with it.
        std::optional<MacInteractionFailure> failure;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct Event {
        enum class Kind {
            readinessChanged,
            displayWakeRequested,
            displayWakeCompleted,
            authenticationRequired,
            actionDispatched,
            pendingCancelled
        };

        Kind kind{};
        std::optional<UUID> requestID;
        /// Only for `pendingCancelled`.
        std::optional<MacInteractionFailure> failure;
        /// Only for `readinessChanged`: the new state.
        std::optional<HostInteractionState> state;

        friend bool operator==(const Event&, const Event&) = default;
    };

    MacInteractionCoordinator(EventLoop& loop, ConsoleSession& console, InputDevice& input)
        : loop_(loop), console_(console), input_(input) {}

    void start();
    Outcome perform(Action action);
    /// Wakes the display without an action, when that is of use.
    void requestDisplayWake();
    /// An absent filter matches anything.
    bool cancelPendingAction(const std::optional<std::string>& ownerID,
                             const std::optional<std::string>& kind = std::nullopt);

    const HostInteractionState& state() const { return state_; }
    HostInteractionReadiness readiness() const { return state_.readiness; }
    /// What a request that was refused as `busy` tells the user.
    std::string busyDetail() const;
    const Signal<Event>& onEvent() const { return onEvent_; }

private:
    using Readiness = HostInteractionReadiness;

    struct PendingAction : Action {
        Instant submittedAt;
    };

    Readiness systemReadiness();
    void evaluate();
    void evaluateIdle(Readiness reading);
    void evaluatePending(Readiness reading);
    bool wakeDisplay(std::optional<UUID> requestID);
    void updateReadiness(Readiness readiness, std::optional<UUID> requestID = std::nullopt);
    void dispatch(const Action& action);
    void failPendingAction(MacInteractionFailure failure);

    EventLoop& loop_;
    ConsoleSession& console_;
    InputDevice& input_;
    HostInteractionState state_;
    std::optional<PendingAction> pending_;
    std::optional<Instant> wakeOnlyDeadline_;
    Subscription wakeAssertion_;
    Signal<Event> onEvent_;
    Subscription consoleChanges_;
    Timer polling_;
};

} // namespace velk
