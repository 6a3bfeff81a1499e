#pragma once

#include "base/event_loop.hpp"

namespace velk {

/// Says that something about its owner has changed: once for any number of changes in one turn of the loop,
/// and after them, so that a listener never sees a half-made update.
class ChangeNotifier : Pinned {
public:
    explicit ChangeNotifier(EventLoop& loop) : loop_(loop) {}

    Subscription subscribe(std::function<void()> listener) const {
        return changed_.subscribe(std::move(listener));
    }

    void notify() {
        if (std::exchange(isPending_, true))
            return;
        loop_.post(lifetime_.guard([this] {
            isPending_ = false;
            changed_.emit();
        }));
    }

private:
    EventLoop& loop_;
    Signal<> changed_;
    bool isPending_ = false;
    Lifetime lifetime_;
};

/// A value whose changes reach its owner's `ChangeNotifier`. Assigning an equal value is no change.
template <typename T>
class Observable : Pinned {
public:
    explicit Observable(ChangeNotifier& notifier, T initial = {})
        : notifier_(notifier), value_(std::move(initial)) {}

    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    Observable& operator=(T value) {
        if (value != value_)
            edit() = std::move(value);
        return *this;
    }

    /// For changes in place; always counts as one.
    T& edit() {
        notifier_.notify();
        return value_;
    }

private:
    ChangeNotifier& notifier_;
    T value_;
};

} // namespace velk
