#include "wire/message_id_deduplicator.hpp"

#include <algorithm>

namespace velk {

MessageIDDeduplicator::MessageIDDeduplicator(std::int64_t capacity)
    : capacity_(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1))) {}

bool MessageIDDeduplicator::insert(const UUID& id) {
    if (!ids_.insert(id).second)
        return false;
    orderedIDs_.push_back(id);
    if (orderedIDs_.size() > capacity_) {
        ids_.erase(orderedIDs_.front());
        orderedIDs_.pop_front();
    }
    return true;
}

} // namespace velk
