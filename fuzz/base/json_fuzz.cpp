#include "base/json.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace velk {
namespace {

/// What the text means, read by the reference parser alone; absent where `Json::parse` must refuse it.
std::optional<Json> meaning(const nlohmann::json& value, std::size_t depth = 0) {
    using enum nlohmann::json::value_t;
    switch (value.type()) {
    case null:
        return nullptr;
    case boolean:
        return value.get<bool>();
    case number_integer:
        return value.get<std::int64_t>();
    case number_unsigned:
        return value.get<std::uint64_t>();
    case number_float:
        return value.get<double>();
    case string:
        return value.get<std::string>();
    case array: {
        if (depth == JsonLimits::maximumDepth)
            return std::nullopt;
        Json::Array elements;
        for (const nlohmann::json& element : value) {
            auto converted = meaning(element, depth + 1);
            if (!converted)
                return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return elements;
    }
    case object: {
        if (depth == JsonLimits::maximumDepth)
            return std::nullopt;
        Json::Object members;
        for (const auto& [key, member] : value.items()) {
            auto converted = meaning(member, depth + 1);
            if (!converted)
                return std::nullopt;
            members.insert_or_assign(key, std::move(*converted));
        }
        return members;
    }
    default:
        return std::nullopt;
    }
}

std::optional<Json> reference(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return meaning(parsed);
}

/// Every document reads as the reference parser reads it, and what is written reads back the same.
void check(std::string_view text) {
    const std::optional<Json> parsed = Json::tryParse(text);
    if (parsed != reference(text))
        std::abort();
    if (!parsed)
        return;
    try {
        if (Json::parse(parsed->dump()) != *parsed)
            std::abort();
    } catch (const JsonError&) {
        // Only a number beyond the range of a double may not be written.
    }
}

} // namespace
} // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velk::check({reinterpret_cast<const char*>(data), size});
    return 0;
}
