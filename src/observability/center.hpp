#pragma once

#include "base/background.hpp"
#include "base/observable.hpp"
#include "observability/journal.hpp"

namespace velk {

class AppInfo;
class SystemLog;
struct Paths;

/// Where components say what happened, instead of printing. Each event goes to the system log, to the list
/// that the diagnostics page shows and, once a burst is over, to the journal. Main thread.
class ObservabilityCenter : Pinned {
public:
    ObservabilityCenter(EventLoop& loop, SystemLog& systemLog, ObservabilityRole role,
                        ObservabilityJournal journal);
    /// The role follows the program's identifier, and the journal is in the product folder.
    ObservabilityCenter(EventLoop& loop, SystemLog& systemLog, const AppInfo& info, const Paths& paths);
    ~ObservabilityCenter();

    /// Gives the event its id, date and role, and appends it.
    ///
    ///     center.record({.name = ObservabilityEventName::appStarted, .domain = ObservabilityDomain::app});
    void record(ObservabilityEvent event);
    /// Like `record`, but from any thread, and on a later turn of the loop.
    void post(ObservabilityEvent event);
    void append(ObservabilityEvent event);

    /// Empties the list and removes the journal.
    void clear();
    std::string exportJSONLines() const { return ObservabilityJournal::jsonLines(*events_); }

    const ObservabilityEvents& events() const { return *events_; }
    const ChangeNotifier& changes() const { return changes_; }
    ObservabilityRole role() const { return role_; }

private:
    void persist();
    void changeJournal(std::function<void(const ObservabilityJournal&)> change);

    EventLoop& loop_;
    SystemLog& systemLog_;
    ObservabilityRole role_;
    ObservabilityJournal journal_;
    SerialWorker journalWriter_;
    ChangeNotifier changes_;
    Observable<ObservabilityEvents> events_;
    Timer pendingWrite_;
    std::optional<Instant> firstUnwrittenAt_;
    Lifetime lifetime_;
};

/// A service's place to note internal failures, from any thread. A `site` is a named constant that tells the
/// places in one service apart; it appears in the event's code, as in "codex.integration.line1210.error".
class ObservabilityLog {
public:
    ObservabilityLog(ObservabilityCenter& center, ObservabilityDomain domain, ObservabilityIdentifier code)
        : center_(&center), domain_(domain), code_(std::move(code)) {}

    void record(ObservabilitySeverity severity, std::uint64_t site) const;
    void warning(std::uint64_t site) const { record(ObservabilitySeverity::warning, site); }
    void error(std::uint64_t site) const { record(ObservabilitySeverity::error, site); }
    void fault(std::uint64_t site) const { record(ObservabilitySeverity::fault, site); }

private:
    ObservabilityCenter* center_;
    ObservabilityDomain domain_;
    ObservabilityIdentifier code_;
};

} // namespace velk
