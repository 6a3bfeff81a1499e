#pragma once

#include "base/files.hpp"
#include "base/json.hpp"

namespace velk {

/// The information dictionary: the program's identity, and the addresses and names that a build may choose.
class AppInfo {
public:
    /// The built-in dictionary, with these keys replaced.
    explicit AppInfo(const Json::Object& overrides = {});
    /// Throws unless the file holds a JSON object.
    static AppInfo withOverridesFrom(const Path& file);

    /// Null when the key is not set.
    const Json& operator[](std::string_view key) const { return values_[key]; }

    std::string identifier() const { return text("CFBundleIdentifier"); }
    std::string name() const { return text("CFBundleName"); }
    std::string version() const { return text("CFBundleShortVersionString"); }
    std::string build() const { return text("CFBundleVersion"); }

    /// Whether the identifier is the one built in. Another one names another program, which may run beside
    /// this one and must keep its settings, files and secrets apart.
    bool isBuiltIn() const;
    /// A name that a build may choose: absent when it is unset, blank or a build setting left unexpanded.
    std::optional<std::string> configuredName(std::string_view key) const;

private:
    std::string text(std::string_view key) const { return values_[key].string().value_or(""); }

    Json values_;
};

} // namespace velk
