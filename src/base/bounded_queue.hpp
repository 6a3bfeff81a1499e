#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace velk {

/// How much a queue may hold: both bounds apply. There is no unbounded form, because what a queue holds
/// mostly comes from a peer, an adapter or the desktop, and they decide how fast it arrives. A worker or lane
/// whose work is not measured in bytes gives 0 bytes: each piece then measures nothing.
struct QueueBounds {
    std::size_t count;
    std::size_t bytes;
};

/// What `push` does when the new item would not fit.
enum class QueueOverflow {
    /// Keeps what is held and refuses the new item.
    refuse,
    /// Lets the oldest items go until the new one fits: for a queue where only the latest matters.
    displaceOldest,
};

enum class QueuePush {
    taken,
    /// Nothing changed. With `displaceOldest`, only an item larger than the byte bound alone is refused.
    refused,
    /// Taken, after one or more of the oldest items were let go.
    displacedOldest,
};

/// The measure of a queue of byte strings or texts.
inline constexpr auto lengthOfItem = [](const auto& item) -> std::size_t { return std::size(item); };

/// A first-in first-out queue that keeps the count and the bytes of what it holds within its bounds. The
/// measure of an item must not change while it is held, except through `updateFront`. Not thread-safe.
template <typename T>
class BoundedQueue {
public:
    using Measure = std::function<std::size_t(const T&)>;
    using const_iterator = typename std::deque<T>::const_iterator;

    BoundedQueue(QueueBounds bounds, Measure measure, QueueOverflow overflow = QueueOverflow::refuse)
        : bounds_(bounds), measure_(std::move(measure)), overflow_(overflow) {}

    QueuePush push(T item) {
        const std::size_t size = measure_(item);
        if (size > bounds_.bytes || bounds_.count == 0)
            return QueuePush::refused;
        bool displaced = false;
        while (!fits(size)) {
            if (overflow_ == QueueOverflow::refuse)
                return QueuePush::refused;
            pop();
            displaced = true;
        }
        bytes_ += size;
        items_.push_back(std::move(item));
        return displaced ? QueuePush::displacedOldest : QueuePush::taken;
    }

    /// As `push`, but an item that `matches` keeps its place and takes the new one's content instead: for a
    /// queue that holds at most one item of each kind, the newest. Only others give way to make room.
    template <typename Predicate>
    QueuePush pushReplacing(Predicate&& matches, T item) {
        const auto found = std::ranges::find_if(items_, matches);
        if (found == items_.end())
            return push(std::move(item));
        return replaceAt(static_cast<std::size_t>(found - items_.begin()), item);
    }

    /// As `pushReplacing`, for the item at `index` from the oldest, found without a search; on success `item`
    /// holds the one it replaced.
    QueuePush replaceAt(std::size_t index, T& item) {
        const auto found = items_.begin() + static_cast<std::ptrdiff_t>(index);
        const std::size_t size = measure_(item);
        const std::size_t others = bytes_ - measure_(*found);
        if (size > bounds_.bytes || (overflow_ == QueueOverflow::refuse && size > bounds_.bytes - others))
            return QueuePush::refused;
        std::swap(*found, item);
        bytes_ = others + size;
        bool displaced = false;
        for (auto place = static_cast<std::size_t>(found - items_.begin()); bytes_ > bounds_.bytes;) {
            const auto oldest = items_.begin() + (place == 0 ? 1 : 0);
            bytes_ -= measure_(*oldest);
            items_.erase(oldest);
            place -= place == 0 ? 0 : 1;
            displaced = true;
        }
        return displaced ? QueuePush::displacedOldest : QueuePush::taken;
    }

    /// Whether an item of `size` bytes would be taken without letting any other go.
    bool fits(std::size_t size) const {
        return items_.size() < bounds_.count && bytes_ <= bounds_.bytes && size <= bounds_.bytes - bytes_;
    }

    /// The oldest item. The queue must not be empty.
    T pop() {
        T item = std::move(items_.front());
        items_.pop_front();
        bytes_ -= measure_(item);
        return item;
    }

    const T& front() const { return items_.front(); }
    const T& back() const { return items_.back(); }

    /// Changes the oldest item in place and measures it again: for one that is consumed a piece at a time.
    /// It may not grow, which would take the queue past what its bounds let in: throws `std::logic_error`
    /// when it did, with the total kept right.
    template <typename Change>
    void updateFront(Change&& change) {
        T& item = items_.front();
        const std::size_t before = measure_(item);
        std::forward<Change>(change)(item);
        const std::size_t after = measure_(item);
        bytes_ = bytes_ - before + after;
        if (after > before)
            throw std::logic_error("An item grew in a bounded queue");
    }

    /// Removes every item that `predicate` holds true of, and says how many.
    template <typename Predicate>
    std::size_t eraseIf(Predicate&& predicate) {
        return std::erase_if(items_, [&](const T& item) {
            if (!predicate(item))
                return false;
            bytes_ -= measure_(item);
            return true;
        });
    }

    void clear() {
        items_.clear();
        bytes_ = 0;
    }

    /// Empties the queue and gives back what it held, oldest first.
    std::deque<T> takeAll() {
        bytes_ = 0;
        return std::exchange(items_, {});
    }

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    std::size_t bytes() const { return bytes_; }
    const QueueBounds& bounds() const { return bounds_; }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

private:
    QueueBounds bounds_;
    Measure measure_;
    QueueOverflow overflow_;
    std::deque<T> items_;
    std::size_t bytes_ = 0;
};

} // namespace velk
