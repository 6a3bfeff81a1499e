#include "VELK_Zarn_Host/clients/claude/service/service_status.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/folder_listing.hpp"

#include <fmt/core.h>

namespace velk::claude {
namespace {

/// Orders as text the way that versions order: each run of digits is led by its length.
std::vector<std::pair<std::size_t, std::string>> versionKey(std::string_view version) {
    constexpr std::string_view digits = "0123456789";
    std::vector<std::pair<std::size_t, std::string>> key;
    while (!version.empty()) {
        const bool isNumber = contains(digits, version.front());
        std::string_view run =
            version.substr(0, isNumber ? version.find_first_not_of(digits) : version.find_first_of(digits));
        version.remove_prefix(run.size());
        while (run.starts_with('0'))
            run.remove_prefix(1);
        key.emplace_back(isNumber ? run.size() : std::string::npos, run);
    }
    return key;
}

} // namespace

std::optional<std::string> newestRuntimeVersion(const Path& runtimeRoot) {
    std::vector<std::string> versions;
    for (const auto& entry : visibleEntries(runtimeRoot))
        versions.push_back(entry.path().filename());
    return versions.empty() ? std::nullopt : std::optional(std::ranges::max(versions, {}, versionKey));
}

ClaudeServiceStatus serviceStatus(const DesktopServices& desktop, std::size_t sessionCount,
                                  std::optional<std::string> runtimeVersion) {
    const auto installed = desktop.workspace.installedApplication(bundleIdentifier);
    if (!installed)
        return {.phase = ClaudeServicePhase::unavailable, .detail = "Claude Desktop is not installed"};
    return {.phase = desktop.accessibility.isTrusted() ? ClaudeServicePhase::ready
                                                       : ClaudeServicePhase::accessibilityRequired,
            .desktopVersion = installed->version,
            .runtimeVersion = std::move(runtimeVersion),
            .detail = fmt::format("{} Claude Desktop task{}", sessionCount, sessionCount == 1 ? "" : "s")};
}

} // namespace velk::claude
