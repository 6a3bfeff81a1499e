#pragma once

#include "base/files.hpp"
#include "observability/center.hpp"

#include <memory>
#include <utility>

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
    settingsWrite = 737,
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

    /// Runs a write of the settings. One refused at the file's bound costs only what it would have kept, and
    /// is said once for each run of refusals: each write is refused until the file has room again.
    template <std::invocable Write>
    void storeSetting(Write&& write) const {
        try {
            std::forward<Write>(write)();
            *isSettingsWriteRefused_ = false;
        } catch (const FileError&) {
            if (!std::exchange(*isSettingsWriteRefused_, true)) {
                failed("settings.writeRefused");
                error(CodexLogSite::settingsWrite);
            }
        }
    }

    void warning(CodexLogSite site) const { log_.warning(static_cast<std::uint64_t>(site)); }
    void error(CodexLogSite site) const { log_.error(static_cast<std::uint64_t>(site)); }

private:
    ObservabilityCenter& center_;
    const Clock& clock_;
    ObservabilityLog log_;
    /// Shared by the copies that the service's parts hold.
    std::shared_ptr<bool> isSettingsWriteRefused_ = std::make_shared<bool>(false);
};

} // namespace velk
