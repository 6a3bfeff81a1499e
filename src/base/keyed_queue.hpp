#pragma once

#include "base/bounded_queue.hpp"

#include <list>
#include <string>
#include <unordered_map>

namespace velk {

/// A first-in first-out queue that holds at most one item for each key, the newest, and lets the oldest go
/// to make room for a new one. Finding an item by its key takes constant time, however many are held.
/// Not thread-safe.
template <typename T>
class KeyedQueue {
public:
    using Measure = std::function<std::size_t(const T&)>;

    KeyedQueue(QueueBounds bounds, Measure measure) : bounds_(bounds), measure_(std::move(measure)) {}

    /// An item of the same key keeps its place and takes the new one's content. Only an item larger than the
    /// byte bound alone is refused.
    QueuePush push(std::string key, T item) {
        const std::size_t size = measure_(item) + key.size();
        if (size > bounds_.bytes || bounds_.count == 0)
            return QueuePush::refused;
        const auto found = index_.find(key);
        const Place kept = found == index_.end() ? items_.end() : found->second;
        if (kept != items_.end())
            bytes_ -= kept->size;
        bool displaced = false;
        while (bytes_ + size > bounds_.bytes || (kept == items_.end() && items_.size() >= bounds_.count)) {
            erase(items_.begin() == kept ? std::next(kept) : items_.begin());
            displaced = true;
        }
        bytes_ += size;
        if (kept != items_.end()) {
            kept->item = std::move(item);
            kept->size = size;
        } else {
            items_.push_back({key, std::move(item), size});
            index_.emplace(std::move(key), std::prev(items_.end()));
        }
        return displaced ? QueuePush::displacedOldest : QueuePush::taken;
    }

    /// The oldest item. The queue must not be empty.
    T pop() {
        T item = std::move(items_.front().item);
        erase(items_.begin());
        return item;
    }

    template <typename Predicate>
    std::size_t eraseIf(Predicate&& predicate) {
        std::size_t erased = 0;
        for (auto place = items_.begin(); place != items_.end();) {
            const auto next = std::next(place);
            if (predicate(std::as_const(place->item))) {
                erase(place);
                ++erased;
            }
            place = next;
        }
        return erased;
    }

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    std::size_t bytes() const { return bytes_; }
    const QueueBounds& bounds() const { return bounds_; }

private:
    struct Held {
        std::string key;
        T item;
        std::size_t size;
    };
    using Place = typename std::list<Held>::iterator;

    void erase(Place place) {
        bytes_ -= place->size;
        index_.erase(place->key);
        items_.erase(place);
    }

    QueueBounds bounds_;
    Measure measure_;
    std::list<Held> items_;
    std::unordered_map<std::string, Place> index_;
    std::size_t bytes_ = 0;
};

} // namespace velk
