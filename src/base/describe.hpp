#pragma once

// How a type declares its JSON form. `base/codec.hpp` does the coding; a header that only declares types
// needs just this one. In every name, a trailing underscore (`default_`) is left out of the JSON.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

/// Ends a struct that is a JSON object keyed by these fields, and makes it comparable.
///
///     struct Point {
///         double x = 0;
///         std::optional<double> y;
///         VELK_RECORD(Point, x, y);
///     };
#define VELK_RECORD(Type, ...)                                                                               \
    static constexpr std::string_view fieldList = #__VA_ARGS__;                                              \
    template <typename FieldVisitor>                                                                         \
    void visitFields(FieldVisitor&& fieldVisitor) {                                                          \
        fieldVisitor(__VA_ARGS__);                                                                           \
    }                                                                                                        \
    template <typename FieldVisitor>                                                                         \
    void visitFields(FieldVisitor&& fieldVisitor) const {                                                    \
        fieldVisitor(__VA_ARGS__);                                                                           \
    }                                                                                                        \
    friend bool operator==(const Type&, const Type&) = default

/// Like `VELK_RECORD`, for one alternative of a `std::variant`: `struct ToggleMute` is `{"toggleMute":{}}`.
#define VELK_CASE(Type, ...)                                                                                 \
    static constexpr auto caseNameLetters = ::velk::detail::lowerFirst(#Type);                               \
    static constexpr std::string_view caseName{caseNameLetters.data()};                                      \
    VELK_RECORD(Type __VA_OPT__(, ) __VA_ARGS__)

/// Beside `VELK_RECORD` or `VELK_CASE`: the keys of the leading fields, where they are not the fields' names.
#define VELK_KEYS(...) static constexpr std::string_view renamedKeys[] = {__VA_ARGS__}

/// Beside `VELK_RECORD`: these fields keep their initial value when their key is missing or null.
#define VELK_DEFAULTED(...) static constexpr std::string_view defaultedList = #__VA_ARGS__

/// Ends a struct whose JSON is that of its one field, `rawValue`, and makes it ordered and hashable, both
/// by that field.
#define VELK_WRAPPER(Type)                                                                                   \
    static constexpr bool isWrapper = true;                                                                  \
    friend auto operator<=>(const Type&, const Type&) = default

/// Defines an enumeration whose raw values are its case names.
#define VELK_ENUM(Type, ...)                                                                                 \
    enum class Type { __VA_ARGS__ };                                                                         \
    [[maybe_unused]] constexpr auto rawValuesOf(Type) {                                                      \
        return ::velk::detail::splitNames<::velk::detail::countNames(#__VA_ARGS__)>(#__VA_ARGS__);           \
    }                                                                                                        \
    static_assert(true)

/// Follows a plain `enum class` and lists its raw values in the order of its cases.
#define VELK_RAW_VALUES(Type, ...)                                                                           \
    [[maybe_unused]] constexpr auto rawValuesOf(Type) {                                                      \
        return std::to_array<std::string_view>({__VA_ARGS__});                                               \
    }                                                                                                        \
    static_assert(true)

/// Follows a plain `enum class` whose raw values are its integers, and lists its cases by their bare names.
#define VELK_INTEGER_CASES(Type, ...)                                                                        \
    [[maybe_unused]] constexpr auto integerCasesOf(Type) {                                                   \
        using enum Type;                                                                                     \
        return std::to_array<Type>({__VA_ARGS__});                                                           \
    }                                                                                                        \
    static_assert(true)

namespace velk {
namespace detail {

constexpr std::size_t countNames(std::string_view list) {
    return list.empty() ? 0 : static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1;
}

template <std::size_t Count>
constexpr std::array<std::string_view, Count> splitNames(std::string_view list) {
    std::array<std::string_view, Count> names;
    for (std::string_view& name : names) {
        list.remove_prefix(list.find_first_not_of(", "));
        name = list.substr(0, list.find_first_of(", "));
        list.remove_prefix(name.size());
        name.remove_suffix(name.ends_with('_') ? 1 : 0);
    }
    return names;
}

template <std::size_t Size>
constexpr std::array<char, Size> lowerFirst(const char (&name)[Size]) {
    auto letters = std::to_array(name);
    letters[0] = static_cast<char>(letters[0] - 'A' + 'a');
    return letters;
}

template <typename Enum>
inline constexpr auto rawValues = rawValuesOf(Enum{});

} // namespace detail

template <typename Enum>
concept NamedEnum = std::is_enum_v<Enum> && requires { rawValuesOf(Enum{}); };

template <NamedEnum Enum>
constexpr std::string_view rawValue(Enum value) {
    return detail::rawValues<Enum>.at(static_cast<std::size_t>(value));
}

/// Every case, in the order of declaration.
template <NamedEnum Enum>
constexpr auto allCases() {
    std::array<Enum, detail::rawValues<Enum>.size()> cases{};
    for (std::size_t index = 0; index < cases.size(); ++index)
        cases[index] = static_cast<Enum>(index);
    return cases;
}

template <typename Enum>
concept IntegerEnum = std::is_enum_v<Enum> && requires { integerCasesOf(Enum{}); };

/// Absent for an integer that names no case.
template <IntegerEnum Enum>
constexpr std::optional<Enum> fromRawInteger(std::int64_t raw) {
    for (const Enum value : integerCasesOf(Enum{})) {
        if (static_cast<std::int64_t>(value) == raw)
            return value;
    }
    return std::nullopt;
}

template <NamedEnum Enum>
constexpr std::optional<Enum> fromRawValue(std::string_view raw) {
    const auto& values = detail::rawValues<Enum>;
    const auto found = std::find(values.begin(), values.end(), raw);
    return found == values.end() ? std::nullopt : std::optional(static_cast<Enum>(found - values.begin()));
}

} // namespace velk

template <typename Wrapper>
    requires Wrapper::isWrapper
struct std::hash<Wrapper> {
    std::size_t operator()(const Wrapper& wrapper) const noexcept {
        return std::hash<std::remove_cvref_t<decltype(wrapper.rawValue)>>{}(wrapper.rawValue);
    }
};
