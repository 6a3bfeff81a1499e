#pragma once

#include "base/task.hpp"

namespace velk::claude {

struct PollingRhythm {
    int checks = 0;
    /// Follows each check that fails.
    Duration pause;
};

/// Awaits `check()` until its result, a `bool` or an optional, holds; else gives an empty one.
template <std::invocable Check>
std::invoke_result_t<Check&> pollUntil(PollingRhythm rhythm, Check check) {
    for (int count = 0; count < rhythm.checks; ++count) {
        if (auto result = co_await check())
            co_return result;
        co_await sleepFor(rhythm.pause);
    }
    co_return {};
}

/// Like `pollUntil`, for as long as `limit` allows however long each check takes.
template <std::invocable Check>
std::invoke_result_t<Check&> pollFor(Duration limit, Check check) {
    constexpr Duration pause = 20ms;
    const Instant deadline = this_task::loop().now() + limit;
    while (true) {
        auto result = co_await check();
        if (result || this_task::loop().now() >= deadline)
            co_return result;
        co_await sleepFor(pause);
    }
}

} // namespace velk::claude
