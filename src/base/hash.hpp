#pragma once

#include <cstddef>
#include <functional>

namespace velk {

/// Mixes the hash of `value` into `seed`, so that the order of the values counts too.
template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15 + (seed << 6) + (seed >> 2);
}

/// The hash of a `VELK_RECORD` over its fields, in their order: `struct std::hash<R> : RecordHash<R> {};`.
template <typename Record>
struct RecordHash {
    std::size_t operator()(const Record& record) const noexcept {
        std::size_t seed = 0;
        record.visitFields([&](const auto&... fields) { (hashCombine(seed, fields), ...); });
        return seed;
    }
};

} // namespace velk
