#pragma once

#include "base/error.hpp"
#include "base/limits.hpp"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

class JsonError : public Error {
public:
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, valueNotFound, invalidValue };

    JsonError(Kind kind, const std::string& reason, std::string path = {});

    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    /// The keys and indices that lead to the fault, such as "payload.items.2".
    const std::string& path() const { return path_; }
    /// The same fault, seen from the container that holds it under `key`.
    JsonError within(std::string_view key) const;

private:
    Kind kind_;
    std::string reason_;
    std::string path_;
};

struct JsonOptions {
    enum class Dates { secondsSince2001, millisecondsSince1970 };

    Dates dates = Dates::secondsSince2001;
    bool escapeSlashes = false;
    bool pretty = false;
};

/// An untyped JSON value. Numbers are one case: integers stay exact over 64 bits, and 3 equals 3.0. Texts
/// compare as Unicode, so a precomposed letter equals its decomposed spelling.
///
///     Json request = Json::Object{{"id", 1}, {"tags", Json::Array{"a", true}}};
///     if (auto name = reply["thread"]["name"].string()) ...
class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json, std::less<>>;

    Json();
    Json(std::nullptr_t);
    template <std::same_as<bool> Bool>
    Json(Bool value) : Json() {
        value_.emplace<bool>(value);
    }
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
    Json(Integer value) : Json() {
        if constexpr (std::signed_integral<Integer>)
            setInteger(std::int64_t{value});
        else
            setInteger(std::uint64_t{value});
    }
    Json(double value);
    Json(const char* value);
    Json(std::string_view value);
    Json(std::string value);
    Json(Array value);
    Json(Object value);

    // Out of line, which spares every user the instantiation of the recursive variant.
    Json(const Json&);
    Json(Json&&) noexcept;
    Json& operator=(const Json&);
    Json& operator=(Json&&) noexcept;
    ~Json();

    /// Throws `JsonError` (`dataCorrupted`), also for nesting beyond `JsonLimits::maximumDepth` or for more
    /// values than `JsonLimits::maximumValues`.
    static Json parse(std::string_view text);
    /// The same, but the member that these keys lead to from the top is read and left out, and counts for
    /// nothing.
    static Json parse(std::string_view text, std::span<const std::string_view> leftOut);
    static std::optional<Json> tryParse(std::string_view text);
    /// Keys are sorted bytewise and ill-formed UTF-8 is replaced. Throws `JsonError` for a non-finite number.
    std::string dump(const JsonOptions& options = {}) const;

    // Each accessor is absent, or null, for a value of another type.
    bool isNull() const;
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    /// For any integral number in range, however it was written.
    std::optional<std::int64_t> integer() const;
    std::optional<std::uint64_t> unsignedInteger() const;
    std::optional<std::string> string() const;
    std::optional<std::string_view> stringView() const;
    const Array* array() const;
    Array* array();
    const Object* object() const;
    Object* object();

    /// The member, or null when this is no object or has no such key.
    const Json* find(std::string_view key) const;
    /// The member, or a JSON null, so that look-ups chain.
    const Json& operator[](std::string_view key) const;
    /// Empty unless this is an array.
    const Array& elements() const;
    /// Empty unless this is an object.
    const Object& members() const;

    friend bool operator==(const Json& left, const Json& right);

private:
    void setInteger(std::int64_t value);
    void setInteger(std::uint64_t value);

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>
        value_;
};

} // namespace velk
