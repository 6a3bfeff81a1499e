#pragma once

#include "base/time.hpp"
#include "observability/trace_context.hpp"

namespace velk {

VELK_ENUM(ObservabilityRole, controller, host);
VELK_ENUM(ObservabilitySeverity, debug, info, notice, warning, error, fault);
VELK_ENUM(ObservabilityDomain, app, connection, control, wire, host, mac, codex, claude, cursor, dictation,
          audio, haptics);
VELK_ENUM(ObservabilityStage, controller, transport, host, client, verification, result);
VELK_ENUM(ObservabilityOutcome, started, succeeded, failed, blocked, cancelled, unavailable);
VELK_ENUM(ObservabilityTechnique, accessibility, keyboard, appleScript, appKit, network, peerToPeer,
          remoteRelay, localModel, persistedState, processObservation);
VELK_ENUM(ObservabilityEventName, appStarted, discoveryStarted, discoveryChanged, connectionAttempted,
          connectionChanged, reconnectScheduled, heartbeatTimedOut, pairingCompleted, controlRouted,
          controlBlocked, commandSent, commandReceived, techniqueStarted, techniqueCompleted,
          verificationCompleted, resultSent, resultReceived, clientStateChanged, hostReadinessChanged,
          displayWakeRequested, displayWakeCompleted, authenticationWait, actionDispatched,
          pendingInteractiveActionCancelled, desktopPreviewRequested, desktopPreviewGrantChanged,
          desktopPreviewRetryScheduled, desktopPreviewMediaChanged, desktopPreviewCaptureChanged,
          desktopPreviewFailed, mainActorStalled, dictationStarted, dictationCompleted, dictationFailed,
          diagnostic);

/// What one bounded accessibility search cost.
struct ObservabilityAccessibilityMetrics {
    ObservabilityIdentifier selectorID;
    ObservabilityIdentifier searchOutcome;
    std::int64_t visitedCount = 0;
    std::int64_t attributeReadCount = 0;
    std::int64_t attributeFailureCount = 0;
    std::int64_t attempts = 0;
    bool budgetExhausted = false;

    ObservabilityAccessibilityMetrics() = default;
    /// A negative count becomes 0.
    ObservabilityAccessibilityMetrics(ObservabilityIdentifier selectorID,
                                      ObservabilityIdentifier searchOutcome, std::int64_t visitedCount,
                                      std::int64_t attributeReadCount, std::int64_t attributeFailureCount,
                                      std::int64_t attempts, bool budgetExhausted);

    VELK_RECORD(ObservabilityAccessibilityMetrics, selectorID, searchOutcome, visitedCount,
                attributeReadCount, attributeFailureCount, attempts, budgetExhausted);
};

struct ObservabilityEvent {
    ObservabilityEventName name{};
    ObservabilityDomain domain{};
    ObservabilitySeverity severity = ObservabilitySeverity::info;
    std::optional<ObservabilityTraceContext> trace;
    std::optional<ObservabilityStage> stage;
    std::optional<ObservabilityOutcome> outcome;
    std::optional<ObservabilityTechnique> technique;
    std::optional<ObservabilityIdentifier> failureCode;
    std::optional<std::int64_t> durationMilliseconds;
    std::optional<ObservabilityAccessibilityMetrics> accessibilityMetrics;

    // `ObservabilityCenter::record` fills these in.
    UUID id;
    Date date;
    ObservabilityRole role{};

    /// The words that the diagnostics page searches.
    std::string searchText() const;

    VELK_RECORD(ObservabilityEvent, name, domain, severity, trace, stage, outcome, technique, failureCode,
                durationMilliseconds, accessibilityMetrics, id, date, role);
};

} // namespace velk
