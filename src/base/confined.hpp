#pragma once

#include "base/background.hpp"

namespace velk {

/// An object whose operations block, kept off the main thread. They run one at a time and in order, so it
/// needs no lock. It lives until the last of them has ended.
template <typename T>
class Confined {
public:
    template <typename... Arguments>
    Confined(EventLoop& loop, QueueBounds bounds, Arguments&&... arguments)
        : worker_(loop, bounds), object_(std::make_shared<T>(std::forward<Arguments>(arguments)...)) {}

    /// Like `SerialWorker::run`: the work must own all else that it touches.
    template <std::invocable<T&> Work>
    auto run(Work work) const {
        return worker_.run([object = object_, work = std::move(work)] { return std::invoke(work, *object); });
    }

    template <std::invocable<T&> Work>
    void post(Work work) const {
        worker_.post([object = object_, work = std::move(work)] { std::invoke(work, *object); });
    }

private:
    SerialWorker worker_;
    std::shared_ptr<T> object_;
};

} // namespace velk
