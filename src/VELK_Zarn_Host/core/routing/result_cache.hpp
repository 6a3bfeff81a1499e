#pragma once

#include "base/bounded_queue.hpp"
#include "base/codec.hpp"
#include "base/utility.hpp"
#include "base/uuid.hpp"
#include "wire/frame_codec.hpp"
#include "wire/limits.hpp"

#include <map>
#include <set>

namespace velk {

/// The results of recent requests, so that a retry is answered without running again.
template <typename Result>
class HostResultCache {
public:
    static constexpr std::size_t capacity = 256;
    /// A result may carry a client's whole state. The largest that a frame can carry still fits.
    static constexpr std::size_t capacityBytes = std::size_t{64} << 20;
    static_assert(capacityBytes >= ControllerWireLimits::maximumFrameBodyBytes);

    /// Null when there is none.
    const Result* value(const UUID& requestID) const { return lookUp(values_, requestID); }

    /// False while the same request is still being worked on. Only `store` ends that.
    bool beginProcessing(const UUID& requestID) { return processing_.insert(requestID).second; }

    /// The first result of a request stands. The oldest give way to the newest.
    void store(const Result& result, const UUID& requestID) {
        processing_.erase(requestID);
        if (values_.contains(requestID))
            return;
        // As a retry would be answered; a state shared with the broadcast is not encoded again.
        const std::size_t bytes = encodeJson(result, ControllerFrameCodec::jsonOptions).size();
        if (bytes > capacityBytes)
            return;
        while (!order_.fits(bytes))
            values_.erase(order_.pop().requestID);
        order_.push({requestID, bytes});
        values_.emplace(requestID, result);
    }

private:
    struct Entry {
        UUID requestID;
        std::size_t bytes = 0;
    };

    std::map<UUID, Result> values_;
    BoundedQueue<Entry> order_{{.count = capacity, .bytes = capacityBytes},
                               [](const Entry& entry) { return entry.bytes; }};
    std::set<UUID> processing_;
};

} // namespace velk
