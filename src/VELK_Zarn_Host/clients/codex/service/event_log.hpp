#pragma once

#include "observability/center.hpp"

namespace velk {

/// The places that note an internal failure. The numbers appear in diagnostics and must not change.
enum class CodexLogSite : std::uint64_t {
    keyBindings = 221,
    actionFailure = 301,
    actionFailureWithSentence = 302,
    transcriptionFailure = 304,
    unexpectedFailure = 307,
    runtimeMissing = 613,
    startupFailure = 616,
    catalogRefresh = 736,
    transcriptPaste = 1210,
    preview = 1400,
};

/// The events of the Codex service, which all share a domain and a stage.
class CodexEventLog {
public:
    CodexEventLog(ObservabilityCenter& center, const Clock& clock)
        : center_(center), clock_(clock), log_(center, ObservabilityDomain::codex, "codex.integration") {}

    void started(std::string_view code) const;
    // With `since`, the event carries the time that has passed.
    void succeeded(std::string_view code, std::optional<Instant> since = {}) const;
    void failed(std::string_view code, std::optional<Instant> since = {}) const;
    void stateChanged(std::string_view code, std::optional<Instant> since = {}) const;
    /// The technique is process observation unless the event names one.
    void record(ObservabilityEvent event, std::optional<Instant> since = {}) const;

    void warning(CodexLogSite site) const { log_.warning(static_cast<std::uint64_t>(site)); }
    void error(CodexLogSite site) const { log_.error(static_cast<std::uint64_t>(site)); }

private:
    ObservabilityCenter& center_;
    const Clock& clock_;
    ObservabilityLog log_;
};

} // namespace velk
