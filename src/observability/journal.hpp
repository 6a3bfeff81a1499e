#pragma once

#include "base/files.hpp"
#include "observability/event.hpp"

#include <deque>

namespace velk {

/// Oldest first.
using ObservabilityEvents = std::deque<ObservabilityEvent>;

struct ObservabilityJournalConfiguration {
    std::int64_t maximumEvents = 500;
    std::int64_t maximumBytes = 1'000'000;
    Duration retentionInterval = 7 * 24h;
};

/// A history of events in one JSON Lines file, bounded by age, count and size. It holds no state but the
/// file.
class ObservabilityJournal {
public:
    /// Bounds below 1 event, 1024 bytes and 60 s are raised to those.
    ObservabilityJournal(Path file, ObservabilityJournalConfiguration configuration);

    /// Never fails: what cannot be read, and what is too old, is left out.
    ObservabilityEvents load(Date now) const;

    /// Adds the event and applies the bounds of age (counted from that event) and count.
    void append(ObservabilityEvent event, ObservabilityEvents& events) const;
    /// Drops the oldest events until the file would fit. The newest always stays.
    void trimToByteBudget(ObservabilityEvents& events) const;
    static std::string jsonLines(const ObservabilityEvents& events);

    // These throw `FileError`.
    void write(const ObservabilityEvents& events) const;
    void persist(ObservabilityEvents events) const;
    void clear() const;

private:
    void dropExpired(ObservabilityEvents& events, Date now) const;

    Path file_;
    ObservabilityJournalConfiguration configuration_;
};

} // namespace velk
