#pragma once

// Typed values to and from JSON. A record declares its form with the macros of `base/describe.hpp`; a type
// with a form of its own specialises `JsonCoder`. Every failure is a `JsonError` that names its key path.

#include "base/bytes.hpp"
#include "base/describe.hpp"
#include "base/encoding_cache.hpp"
#include "base/json_writer.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"

#include <charconv>
#include <set>
#include <span>
#include <utility>

namespace velk {

/// A specialisation has `static Json encode(const T&, const JsonOptions&)` and
/// `static T decode(const Json&, const JsonOptions&)`.
template <typename T>
struct JsonCoder;

/// Declares a `JsonCoder` whose two functions a source file defines. Use it in namespace `velk`.
#define VELK_CODER(Type)                                                                                     \
    template <>                                                                                              \
    struct JsonCoder<Type> {                                                                                 \
        static Json encode(const Type& value, const JsonOptions& options);                                   \
        static Type decode(const Json& json, const JsonOptions& options);                                    \
    }

template <typename T>
Json toJson(const T& value, const JsonOptions& options = {}) {
    return JsonCoder<T>::encode(value, options);
}

template <typename T>
T fromJson(const Json& json, const JsonOptions& options = {}) {
    return JsonCoder<T>::decode(json, options);
}

template <typename T>
std::optional<T> tryFromJson(const Json& json, const JsonOptions& options = {}) {
    try {
        return fromJson<T>(json, options);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

namespace coding {
template <typename T>
void writeJson(JsonWriter& writer, const T& value, const JsonOptions& options);
} // namespace coding

/// The same text as `toJson(value, options).dump(options)`, without building the `Json` in between; only a
/// coder's own `write` may put an object's keys in an order of its own, pretty or not.
template <typename T>
std::string encodeJson(const T& value, const JsonOptions& options = {}) {
    JsonWriter writer(options);
    coding::writeJson(writer, value, options);
    return writer.take();
}

template <typename T>
T decodeJson(std::string_view text, const JsonOptions& options = {}) {
    return fromJson<T>(Json::parse(text), options);
}

template <typename T>
std::optional<T> tryDecodeJson(std::string_view text, const JsonOptions& options = {}) {
    const auto json = Json::tryParse(text);
    return json ? tryFromJson<T>(*json, options) : std::nullopt;
}

/// The building blocks of coders.
namespace coding {

[[noreturn]] void throwMismatch(const Json& found, std::string_view expected);
[[noreturn]] void throwCorrupted(const std::string& reason);

const Json::Object& expectObject(const Json& json);
const Json::Array& expectArray(const Json& json);
std::string_view expectString(const Json& json);
const Json& expectMember(const Json& object, std::string_view key);
/// The index of the one key of `json` that is among `names`.
std::size_t expectOneCase(const Json& json, std::span<const std::string_view> names);
void setMember(Json::Object& object, std::string_view key, Json value);

template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;

/// An object's key that stands for an integer: decimal digits, with a sign, and nothing else ("2.0" and
/// "1e1" are no keys of a slot map).
template <std::integral Integer>
Integer decimalKey(std::string_view name) {
    // `from_chars` takes a minus sign only; a plus sign must not bring one in.
    const std::string_view digits = name.starts_with('+') && !name.starts_with("+-") ? name.substr(1) : name;
    Integer value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        throw JsonError(JsonError::Kind::typeMismatch, "Expected a decimal integer key", std::string(name));
    return value;
}

/// Decodes `json`, which its container holds under `key`.
template <typename T>
T decodeAt(std::string_view key, const Json& json, const JsonOptions& options) {
    try {
        return fromJson<T>(json, options);
    } catch (const JsonError& error) {
        throw error.within(key);
    }
}

/// Reads a member. An optional one is absent when its key is missing or null.
template <typename T>
T read(const Json& object, std::string_view key, const JsonOptions& options) {
    expectObject(object);
    return decodeAt<T>(key, isOptional<T> ? object[key] : expectMember(object, key), options);
}

/// Writes a member. An absent optional one is left out.
template <typename T>
void write(Json::Object& object, std::string_view key, const T& value, const JsonOptions& options) {
    if constexpr (isOptional<T>) {
        if (!value)
            return;
    }
    setMember(object, key, toJson(value, options));
}

struct Field {
    std::string_view key;
    bool isDefaulted = false;
};

template <typename T>
inline constexpr auto fieldsOf = [] {
    constexpr auto names = detail::splitNames<detail::countNames(T::fieldList)>(T::fieldList);
    std::array<Field, names.size()> fields;
    for (std::size_t index = 0; index < names.size(); ++index) {
        fields[index].key = names[index];
        if constexpr (requires { T::renamedKeys; }) {
            if (index < std::size(T::renamedKeys))
                fields[index].key = T::renamedKeys[index];
        }
        if constexpr (requires { T::defaultedList; }) {
            for (const auto name : detail::splitNames<detail::countNames(T::defaultedList)>(T::defaultedList))
                fields[index].isDefaulted |= name == names[index];
        }
    }
    return fields;
}();

/// The fields' indices, in the order of their keys.
template <typename T>
inline constexpr auto keyOrderOf = [] {
    constexpr auto& fields = fieldsOf<T>;
    std::array<std::size_t, fields.size()> order{};
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::ranges::sort(
        order, [](std::size_t left, std::size_t right) { return fields[left].key < fields[right].key; });
    for (std::size_t index = 1; index < order.size(); ++index) {
        if (fields[order[index - 1]].key == fields[order[index]].key)
            throw "Two fields have one key";
    }
    return order;
}();

/// Through the coder's own `write` where it has one, which writes the text directly; else through its `Json`.
template <typename T>
void writeJson(JsonWriter& writer, const T& value, const JsonOptions& options) {
    if constexpr (std::same_as<T, std::string>)
        writer.string(value);
    else if constexpr (std::same_as<T, Json>)
        writer.value(value);
    else if constexpr (requires { JsonCoder<T>::write(writer, value, options); })
        JsonCoder<T>::write(writer, value, options);
    else
        writer.value(toJson(value, options));
}

template <typename T>
void writeMember(JsonWriter& writer, std::string_view key, const T& value, const JsonOptions& options) {
    if constexpr (isOptional<T>) {
        if (!value)
            return;
    }
    writer.key(key);
    writeJson(writer, value, options);
}

template <typename T>
void readField(T& value, const Json& object, const Field& field, const JsonOptions& options) {
    if (!field.isDefaulted || !object[field.key].isNull())
        value = read<T>(object, field.key, options);
}

/// The field-by-field form of a record, for a coder that only adds a step to it.
template <typename T>
struct RecordCoder {
    static Json encode(const T& record, const JsonOptions& options) {
        Json::Object object;
        [[maybe_unused]] const Field* field = fieldsOf<T>.data();
        record.visitFields(
            [&](const auto&... values) { (coding::write(object, (field++)->key, values, options), ...); });
        return object;
    }

    static void write(JsonWriter& writer, const T& record, const JsonOptions& options) {
        if constexpr (requires { record.encodingCache.isShared(); }) {
            if (record.encodingCache.isShared() && !options.pretty) {
                writer.encoded(record.encodingCache.text(options, [&] {
                    JsonWriter own(options);
                    writeFields(own, record, options);
                    return own.take();
                }));
                return;
            }
        }
        writeFields(writer, record, options);
    }

    static void writeFields(JsonWriter& writer, const T& record, const JsonOptions& options) {
        writer.beginObject();
        record.visitFields([&](const auto&... values) {
            const auto fields = std::tie(values...);
            [&]<std::size_t... Place>(std::index_sequence<Place...>) {
                constexpr auto& order = keyOrderOf<T>;
                (writeMember(writer, fieldsOf<T>[order[Place]].key, std::get<order[Place]>(fields), options),
                 ...);
            }(std::index_sequence_for<decltype(values)...>());
        });
        writer.endObject();
    }

    static T decode(const Json& json, const JsonOptions& options) {
        expectObject(json);
        T record{};
        [[maybe_unused]] const Field* field = fieldsOf<T>.data();
        record.visitFields([&](auto&... values) { (readField(values, json, *field++, options), ...); });
        return record;
    }
};

template <typename Container>
struct SequenceCoder {
    static Json encode(const Container& values, const JsonOptions& options) {
        Json::Array array;
        array.reserve(values.size());
        for (const auto& value : values)
            array.push_back(toJson(value, options));
        return array;
    }

    static void write(JsonWriter& writer, const Container& values, const JsonOptions& options) {
        writer.beginArray();
        for (const auto& value : values)
            writeJson(writer, value, options);
        writer.endArray();
    }

    static Container decode(const Json& json, const JsonOptions& options) {
        Container values;
        std::size_t index = 0;
        for (const Json& element : expectArray(json))
            values.insert(values.end(), decodeAt<typename Container::value_type>(std::to_string(index++),
                                                                                 element, options));
        return values;
    }
};

} // namespace coding

VELK_CODER(Json);
VELK_CODER(bool);
VELK_CODER(double);
VELK_CODER(std::string);
VELK_CODER(Bytes);
VELK_CODER(UUID);
VELK_CODER(Date);

template <std::integral Integer>
struct JsonCoder<Integer> {
    static Json encode(Integer value, const JsonOptions&) { return value; }

    static Integer decode(const Json& json, const JsonOptions&) {
        if (const auto value = json.integer(); value && std::in_range<Integer>(*value))
            return static_cast<Integer>(*value);
        if (const auto value = json.unsignedInteger(); value && std::in_range<Integer>(*value))
            return static_cast<Integer>(*value);
        if (json.number())
            coding::throwCorrupted("The number does not fit the integer type");
        coding::throwMismatch(json, "an integer");
    }
};

template <NamedEnum Enum>
struct JsonCoder<Enum> {
    static Json encode(Enum value, const JsonOptions&) { return rawValue(value); }
    static void write(JsonWriter& writer, Enum value, const JsonOptions&) { writer.string(rawValue(value)); }

    static Enum decode(const Json& json, const JsonOptions&) {
        if (const auto value = fromRawValue<Enum>(coding::expectString(json)))
            return *value;
        coding::throwCorrupted("The string names no known case");
    }
};

template <IntegerEnum Enum>
struct JsonCoder<Enum> {
    static Json encode(Enum value, const JsonOptions&) { return static_cast<std::int64_t>(value); }

    static Enum decode(const Json& json, const JsonOptions& options) {
        const auto raw = JsonCoder<std::int64_t>::decode(json, options);
        if (const auto value = fromRawInteger<Enum>(raw))
            return *value;
        coding::throwCorrupted("The number names no known case");
    }
};

template <typename T>
    requires requires { T::fieldList; }
struct JsonCoder<T> : coding::RecordCoder<T> {};

template <typename T>
    requires(T::isWrapper)
struct JsonCoder<T> {
    static Json encode(const T& value, const JsonOptions& options) { return toJson(value.rawValue, options); }
    static void write(JsonWriter& writer, const T& value, const JsonOptions& options) {
        coding::writeJson(writer, value.rawValue, options);
    }
    static T decode(const Json& json, const JsonOptions& options) {
        return T{fromJson<decltype(T::rawValue)>(json, options)};
    }
};

template <typename T>
struct JsonCoder<std::optional<T>> {
    static Json encode(const std::optional<T>& value, const JsonOptions& options) {
        return value ? toJson(*value, options) : Json();
    }
    static void write(JsonWriter& writer, const std::optional<T>& value, const JsonOptions& options) {
        if (value)
            coding::writeJson(writer, *value, options);
        else
            writer.value(Json());
    }
    static std::optional<T> decode(const Json& json, const JsonOptions& options) {
        if (json.isNull())
            return std::nullopt;
        return fromJson<T>(json, options);
    }
};

template <typename T>
struct JsonCoder<std::vector<T>> : coding::SequenceCoder<std::vector<T>> {};

template <typename T, typename Order>
struct JsonCoder<std::set<T, Order>> : coding::SequenceCoder<std::set<T, Order>> {};

/// An object. The keys are strings, integers, or values whose JSON is a string.
template <typename Key, typename T, typename Order>
struct JsonCoder<std::map<Key, T, Order>> {
    static constexpr bool isTextKey = [] {
        if constexpr (std::same_as<Key, std::string>)
            return true;
        else if constexpr (requires { JsonCoder<Key>::write; })
            return std::same_as<decltype(Key::rawValue), std::string>;
        else
            return false;
    }();

    static Json encode(const std::map<Key, T, Order>& map, const JsonOptions& options) {
        Json::Object object;
        for (const auto& [key, value] : map) {
            const Json name = toJson(key, options);
            coding::setMember(object, std::integral<Key> ? name.dump() : *name.string(),
                              toJson(value, options));
        }
        return object;
    }

    // Only where the map's order is that of the keys' text.
    static void write(JsonWriter& writer, const std::map<Key, T, Order>& map, const JsonOptions& options)
        requires(isTextKey && (std::same_as<Order, std::less<Key>> || std::same_as<Order, std::less<>>))
    {
        writer.beginObject();
        for (const auto& [key, value] : map) {
            if constexpr (std::same_as<Key, std::string>)
                writer.key(key);
            else
                writer.key(key.rawValue);
            coding::writeJson(writer, value, options);
        }
        writer.endObject();
    }

    static std::map<Key, T, Order> decode(const Json& json, const JsonOptions& options) {
        std::map<Key, T, Order> map;
        for (const auto& [name, value] : coding::expectObject(json)) {
            Key key = [&] {
                if constexpr (std::integral<Key>)
                    return coding::decimalKey<Key>(name);
                else
                    return coding::decodeAt<Key>(name, Json(name), options);
            }();
            map.insert_or_assign(std::move(key), coding::decodeAt<T>(name, value, options));
        }
        return map;
    }
};

/// A tagged union: an object whose one known key is the name of a `VELK_CASE`.
template <typename... Cases>
struct JsonCoder<std::variant<Cases...>> {
    using Union = std::variant<Cases...>;

    static Json encode(const Union& value, const JsonOptions& options) {
        constexpr std::array encoders{&encodeCase<Cases>...};
        Json::Object object;
        coding::setMember(object, names[value.index()], encoders[value.index()](value, options));
        return object;
    }

    static void write(JsonWriter& writer, const Union& value, const JsonOptions& options) {
        writer.beginObject();
        writer.key(names[value.index()]);
        std::visit([&](const auto& alternative) { coding::writeJson(writer, alternative, options); }, value);
        writer.endObject();
    }

    static Union decode(const Json& json, const JsonOptions& options) {
        constexpr std::array decoders{&decodeCase<Cases>...};
        return decoders[coding::expectOneCase(json, names)](json, options);
    }

private:
    static constexpr std::array names{Cases::caseName...};

    template <typename Case>
    static Json encodeCase(const Union& value, const JsonOptions& options) {
        return toJson(std::get<Case>(value), options);
    }

    template <typename Case>
    static Union decodeCase(const Json& json, const JsonOptions& options) {
        return Union(std::in_place_type<Case>, coding::read<Case>(json, Case::caseName, options));
    }
};

template <typename... Cases>
constexpr std::string_view caseName(const std::variant<Cases...>& value) {
    return std::array{Cases::caseName...}[value.index()];
}

} // namespace velk
