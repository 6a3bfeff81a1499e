#pragma once

#include "base/utility.hpp"
#include "base/uuid.hpp"

#include <deque>
#include <map>
#include <set>

namespace velk {

/// The results of recent requests, so that a retry is answered without running again.
template <typename Result>
class HostResultCache {
public:
    static constexpr std::size_t capacity = 256;

    /// Null when there is none.
    const Result* value(const UUID& requestID) const { return lookUp(values_, requestID); }

    /// False while the same request is still being worked on. Only `store` ends that.
    bool beginProcessing(const UUID& requestID) { return processing_.insert(requestID).second; }

    /// The first result of a request stands.
    void store(const Result& result, const UUID& requestID) {
        processing_.erase(requestID);
        if (!values_.try_emplace(requestID, result).second)
            return;
        order_.push_back(requestID);
        if (order_.size() > capacity) {
            values_.erase(order_.front());
            order_.pop_front();
        }
    }

private:
    std::map<UUID, Result> values_;
    std::deque<UUID> order_;
    std::set<UUID> processing_;
};

} // namespace velk
