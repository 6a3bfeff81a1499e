#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <ranges>
#include <utility>
#include <variant>

namespace velk {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

/// Calls the handler that takes the variant's alternative.
template <typename Variant, typename... Handlers>
decltype(auto) match(Variant&& value, Handlers&&... handlers) {
    return std::visit(Overloaded<std::decay_t<Handlers>...>{std::forward<Handlers>(handlers)...},
                      std::forward<Variant>(value));
}

/// Runs a function when the block is left, however that happens.
template <std::invocable Function>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Function function) : function_(std::move(function)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { function_(); }

private:
    Function function_;
};

/// The base of interfaces and of objects that others refer to by address.
class Pinned {
public:
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

protected:
    Pinned() = default;
    ~Pinned() = default;
};

template <typename Range, typename Value>
bool contains(const Range& range, const Value& value) {
    return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

/// The first element whose `member` equals `value`, or null.
template <typename Range, typename Member, typename Value>
auto* findBy(Range& range, Member member, const Value& value) {
    const auto found = std::ranges::find(range, value, member);
    return found == std::end(range) ? nullptr : &*found;
}

/// The value that a map holds for `key`, or null.
template <typename Map, typename Key>
auto* lookUp(Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

/// Truncates towards zero and stops at the integer's limits; NaN gives 0.
template <std::integral Integer>
Integer saturatingCast(double value) {
    using Limits = std::numeric_limits<Integer>;
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(Limits::min()))
        return Limits::min();
    return value >= static_cast<double>(Limits::max()) ? Limits::max() : static_cast<Integer>(value);
}

template <std::integral Integer>
constexpr Integer saturatingAdd(Integer left, Integer right) {
    using Limits = std::numeric_limits<Integer>;
    Integer sum{};
    if (__builtin_add_overflow(left, right, &sum))
        return right > 0 ? Limits::max() : Limits::min();
    return sum;
}

} // namespace velk
