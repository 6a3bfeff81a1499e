#include "platform/app_info.hpp"

#include "base/codec.hpp"
#include "base/text.hpp"

namespace velk {

namespace resources {
std::string_view informationDictionary();
}

AppInfo::AppInfo(const Json::Object& overrides) : values_(Json::parse(resources::informationDictionary())) {
    for (const auto& [key, value] : overrides)
        values_.object()->insert_or_assign(key, value);
}

AppInfo AppInfo::withOverridesFrom(const Path& file) {
    return AppInfo(coding::expectObject(Json::parse(readFile(file))));
}

bool AppInfo::isBuiltIn() const {
    static const std::string builtIn = AppInfo().identifier();
    return identifier() == builtIn;
}

std::optional<std::string> AppInfo::configuredName(std::string_view key) const {
    constexpr std::string_view unexpandedBuildSetting = "$(";
    const std::string_view name = text::trimmed(values_[key].stringView().value_or(""));
    if (name.empty() || name.starts_with(unexpandedBuildSetting))
        return std::nullopt;
    return std::string(name);
}

} // namespace velk
