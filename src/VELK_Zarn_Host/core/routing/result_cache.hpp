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

/// The results of recent requests, so that a retry is answered without running again. A request is known by
/// its controller and the message id that the controller chose: another controller that sends the same id
/// has made a request of its own.
template <typename Result>
class HostResultCache {
public:
    /// The controller's id, empty for the host's own requests, and the request's.
    using Key = std::pair<std::string, UUID>;

    static constexpr std::size_t capacity = 256;
    /// A result may carry a client's whole state. The largest that a frame can carry still fits.
    static constexpr std::size_t capacityBytes = std::size_t{64} << 20;
    static_assert(capacityBytes >= ControllerWireLimits::maximumFrameBodyBytes);

    /// Null when there is none.
    const Result* value(const Key& request) const { return lookUp(values_, request); }

    /// False while the same request is still being worked on. Only `store` ends that.
    bool beginProcessing(const Key& request) { return processing_.insert(request).second; }
    /// Whether a request of another controller with this id is being worked on: what is keyed by the id
    /// alone, such as an adapter's result, could not tell the two apart.
    bool isProcessingForAnother(const Key& request) const {
        return std::ranges::any_of(processing_, [&](const Key& other) {
            return other.second == request.second && other.first != request.first;
        });
    }

    /// The first result of a request stands. The oldest give way to the newest.
    void store(const Result& result, const Key& request) {
        processing_.erase(request);
        if (values_.contains(request))
            return;
        // As a retry would be answered; a state shared with the broadcast is not encoded again.
        const std::size_t bytes = encodeJson(result, ControllerFrameCodec::jsonOptions).size();
        if (bytes > capacityBytes)
            return;
        while (!order_.fits(bytes))
            values_.erase(order_.pop().request);
        order_.push({request, bytes});
        values_.emplace(request, result);
    }

private:
    struct Entry {
        Key request;
        std::size_t bytes = 0;
    };

    std::map<Key, Result> values_;
    BoundedQueue<Entry> order_{{.count = capacity, .bytes = capacityBytes},
                               [](const Entry& entry) { return entry.bytes; }};
    std::set<Key> processing_;
};

} // namespace velk
