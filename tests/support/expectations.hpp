#pragma once

#include "base/codec.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <unordered_set>

namespace velk {

inline void PrintTo(const Json& json, std::ostream* out) {
    *out << json.dump();
}

template <NamedEnum Enum>
void PrintTo(const Enum& value, std::ostream* out) {
    *out << rawValue(value);
}

inline Json operator""_json(const char* text, std::size_t size) {
    return Json::parse({text, size});
}

namespace test {

/// The `Failure` that `function` throws, if it throws one.
template <typename Failure = Error, typename Function>
std::optional<Failure> thrownBy(Function function) {
    try {
        function();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

/// The sentence of what `function` throws, or "no error".
template <typename Function>
std::string failureOf(Function function) {
    try {
        function();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no error";
}

/// Checks both directions against JSON that was written by hand.
template <typename T>
void expectJsonForm(const T& value, std::string_view json, const JsonOptions& options = {}) {
    EXPECT_EQ(toJson(value, options), Json::parse(json));
    EXPECT_TRUE(decodeJson<T>(json, options) == value) << "decoding " << json;
}

/// That equal values hash alike, unequal ones apart, and a hashed set keeps exactly `distinct` of `values`.
/// Give values that differ in one field each: a hash that leaves a field out then fails.
template <typename T>
void expectHashedByValue(const std::vector<T>& values, std::size_t distinct) {
    EXPECT_EQ(std::unordered_set<T>(values.begin(), values.end()).size(), distinct);
    for (const T& one : values) {
        for (const T& other : values) {
            if (one == other)
                EXPECT_EQ(std::hash<T>{}(one), std::hash<T>{}(other)) << &one - values.data();
            else
                EXPECT_NE(std::hash<T>{}(one), std::hash<T>{}(other))
                    << &one - values.data() << " and " << &other - values.data();
        }
    }
}

} // namespace test
} // namespace velk
