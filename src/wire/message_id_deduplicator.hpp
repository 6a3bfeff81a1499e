#pragma once

#include "base/uuid.hpp"

#include <deque>
#include <set>

namespace velk {

/// Remembers the most recent distinct message identifiers of one session.
class MessageIDDeduplicator {
public:
    /// Remembers at least one.
    explicit MessageIDDeduplicator(std::int64_t capacity);

    /// False for a repeat, which does not make its identifier any younger.
    bool insert(const UUID& id);

private:
    std::size_t capacity_;
    std::deque<UUID> orderedIDs_;
    std::set<UUID> ids_;
};

} // namespace velk
