#include "platform/paths.hpp"

#include <cstdlib>

namespace velk {
namespace {

Path existingOr(Path preferred, Path otherwise) {
    std::error_code ignored;
    return std::filesystem::exists(preferred, ignored) ? std::move(preferred) : std::move(otherwise);
}

} // namespace

Path Paths::applicationSupport(std::string_view application) const {
    return existingOr(home / "Library/Application Support" / application, configuration / application);
}

Path Paths::logs(std::string_view application) const {
    return existingOr(home / "Library/Logs" / application, configuration / application / "logs");
}

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace velk
