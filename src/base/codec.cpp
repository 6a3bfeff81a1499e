#include "base/codec.hpp"

#include <fmt/core.h>

#include <cmath>

namespace velk {

using Kind = JsonError::Kind;

namespace coding {

void throwMismatch(const Json& found, std::string_view expected) {
    if (found.isNull())
        throw JsonError(Kind::valueNotFound, fmt::format("Expected {} but found null", expected));
    throw JsonError(Kind::typeMismatch, fmt::format("Expected {}", expected));
}

void throwCorrupted(const std::string& reason) {
    throw JsonError(Kind::dataCorrupted, reason);
}

const Json::Object& expectObject(const Json& json) {
    if (!json.object())
        throwMismatch(json, "an object");
    return *json.object();
}

const Json::Array& expectArray(const Json& json) {
    if (!json.array())
        throwMismatch(json, "an array");
    return *json.array();
}

std::string_view expectString(const Json& json) {
    if (const auto text = json.stringView())
        return *text;
    throwMismatch(json, "a string");
}

const Json& expectMember(const Json& object, std::string_view key) {
    if (const Json* member = object.find(key))
        return *member;
    throw JsonError(Kind::keyNotFound, "A required key is missing", std::string(key));
}

std::size_t expectOneCase(const Json& json, std::span<const std::string_view> names) {
    const Json::Object& object = expectObject(json);
    const auto isPresent = [&](std::string_view name) { return object.contains(name); };
    if (std::ranges::count_if(names, isPresent) != 1)
        throw JsonError(Kind::typeMismatch, "Invalid number of keys found, expected one.");
    return static_cast<std::size_t>(std::ranges::find_if(names, isPresent) - names.begin());
}

void setMember(Json::Object& object, std::string_view key, Json value) {
    object.insert_or_assign(std::string(key), std::move(value));
}

} // namespace coding

Json JsonCoder<Json>::encode(const Json& value, const JsonOptions&) {
    return value;
}

Json JsonCoder<Json>::decode(const Json& json, const JsonOptions&) {
    return json;
}

Json JsonCoder<bool>::encode(const bool& value, const JsonOptions&) {
    return value;
}

bool JsonCoder<bool>::decode(const Json& json, const JsonOptions&) {
    if (const auto value = json.boolean())
        return *value;
    coding::throwMismatch(json, "true or false");
}

Json JsonCoder<double>::encode(const double& value, const JsonOptions&) {
    return value;
}

double JsonCoder<double>::decode(const Json& json, const JsonOptions&) {
    if (const auto value = json.number())
        return *value;
    coding::throwMismatch(json, "a number");
}

Json JsonCoder<std::string>::encode(const std::string& value, const JsonOptions&) {
    return value;
}

std::string JsonCoder<std::string>::decode(const Json& json, const JsonOptions&) {
    return std::string(coding::expectString(json));
}

Json JsonCoder<Bytes>::encode(const Bytes& value, const JsonOptions&) {
    return encodeBase64(value);
}

Bytes JsonCoder<Bytes>::decode(const Json& json, const JsonOptions&) {
    if (auto bytes = decodeBase64(coding::expectString(json)))
        return std::move(*bytes);
    coding::throwCorrupted("The string is not valid base64");
}

Json JsonCoder<UUID>::encode(const UUID& value, const JsonOptions&) {
    return value.string();
}

UUID JsonCoder<UUID>::decode(const Json& json, const JsonOptions&) {
    if (const auto id = UUID::parse(coding::expectString(json)))
        return *id;
    coding::throwCorrupted("The string is not a UUID");
}

Json JsonCoder<Date>::encode(const Date& value, const JsonOptions& options) {
    return options.dates == JsonOptions::Dates::secondsSince2001 ? value.secondsSince2001()
                                                                 : value.millisecondsSince1970();
}

Date JsonCoder<Date>::decode(const Json& json, const JsonOptions& options) {
    const auto value = fromJson<double>(json);
    const Date date = options.dates == JsonOptions::Dates::secondsSince2001
                          ? Date::fromSecondsSince2001(value)
                          : Date::fromMillisecondsSince1970(value);
    // What is read goes out again, in the other unit too: to every controller, or to an adapter.
    if (!std::isfinite(date.millisecondsSince1970()) || !std::isfinite(date.secondsSince2001()))
        coding::throwCorrupted("The date cannot be written in every unit");
    return date;
}

} // namespace velk
