#pragma once

#include "base/files.hpp"
#include "observability/event.hpp"

#include <deque>

namespace velk {

/// Oldest first.
using ObservabilityEvents = std::deque<ObservabilityEvent>;

/// The three bounds of a journal. Values below 1 event, 1024 bytes and 60 s are raised to those.
class ObservabilityJournalConfiguration {
public:
    ObservabilityJournalConfiguration() = default;
    ObservabilityJournalConfiguration(std::int64_t maximumEvents, std::int64_t maximumBytes,
                                      Duration retentionInterval);

    std::int64_t maximumEvents() const { return maximumEvents_; }
    std::int64_t maximumBytes() const { return maximumBytes_; }
    Duration retentionInterval() const { return retentionInterval_; }

private:
    std::int64_t maximumEvents_ = 500;
    std::int64_t maximumBytes_ = 1'000'000;
    Duration retentionInterval_ = 7 * 24h;
};

/// A history of events in one JSON Lines file, bounded by age, count and size. It holds no state but the
/// file.
class ObservabilityJournal {
public:
    ObservabilityJournal(Path file, ObservabilityJournalConfiguration configuration);

    /// Never fails: what cannot be read, and what is too old, is left out.
    ObservabilityEvents load(Date now) const;

    /// The events with this one added and the bounds of age (counted from this event) and count applied.
    ObservabilityEvents appending(ObservabilityEvent event, ObservabilityEvents events) const;
    /// Drops the oldest events until the file would fit. The newest always stays.
    void trimToByteBudget(ObservabilityEvents& events) const;
    /// `appending`, then `trimToByteBudget`; touches no file.
    ObservabilityEvents bounded(ObservabilityEvent event, ObservabilityEvents events) const;
    static std::string jsonLines(const ObservabilityEvents& events);

    // These throw `FileError`.
    void write(const ObservabilityEvents& events) const;
    void persist(ObservabilityEvents events) const;
    /// `bounded`, then `persist`; gives the bounded events.
    ObservabilityEvents record(ObservabilityEvent event, ObservabilityEvents events) const;
    void clear() const;

private:
    void dropExpired(ObservabilityEvents& events, Date now) const;

    Path file_;
    ObservabilityJournalConfiguration configuration_;
};

} // namespace velk
