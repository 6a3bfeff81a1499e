#pragma once

#include "base/utility.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace velk {

/// Keeps something going (a listener, a timer, a watch) until it is destroyed, replaced or cancelled. It may
/// be ended from inside its own callback.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription other) noexcept {
        std::swap(end_, other.end_);
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel() {
        if (const auto end = std::exchange(end_, nullptr))
            end();
    }
    /// Whether it is held. A timer that has fired is still held.
    explicit operator bool() const { return end_ != nullptr; }

private:
    std::function<void()> end_;
};

/// Calls its listeners at once, in the order they subscribed. A listener may subscribe, unsubscribe or
/// destroy the signal. Main thread.
template <typename... Arguments>
class Signal : Pinned {
public:
    using Listener = std::function<void(const Arguments&...)>;

    Subscription subscribe(Listener listener) const {
        auto owned = std::make_shared<Listener>(std::move(listener));
        std::erase_if(listeners_, [](const auto& entry) { return entry.expired(); });
        listeners_.push_back(owned);
        return Subscription([owned] {});
    }

    void emit(const Arguments&... arguments) {
        for (const auto& entry : std::vector(listeners_)) {
            if (const auto listener = entry.lock())
                (*listener)(arguments...);
        }
    }

private:
    // Listening does not change the owner, so it can hand the signal out as const and keep `emit` to itself.
    mutable std::vector<std::weak_ptr<Listener>> listeners_;
};

/// A member that turns its owner's callbacks into no-ops once the owner is gone.
///
///     loop_.post(lifetime_.guard([this] { flush(); }));
///
/// A guarded callback may be made and copied on any thread, and must be called on the main one.
class Lifetime : Pinned {
public:
    template <typename Function>
    auto guard(Function function) const {
        return [alive = watch(), function = std::move(function)](auto&&... arguments) mutable {
            if (!alive.expired())
                function(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    /// Expires with the owner: for code that calls out and must then know whether it still exists.
    std::weak_ptr<const void> watch() const { return token_; }

private:
    std::shared_ptr<const void> token_ = std::make_shared<char>();
};

} // namespace velk
