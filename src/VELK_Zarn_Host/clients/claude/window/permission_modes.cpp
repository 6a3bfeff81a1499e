#include "VELK_Zarn_Host/clients/claude/window/permission_modes.hpp"

#include "base/text.hpp"

namespace velk::claude {
namespace {

struct Wording {
    enum class Extent { whole, part };

    Extent extent;
    std::string_view text;
    const char* modeID;
};
using enum Wording::Extent;

constexpr Wording wordings[] = {
    {part, "accept edits", "acceptEdits"},
    {part, "ask permissions", permission_mode::manual},
    {whole, "default", permission_mode::manual},
    {part, "manual", permission_mode::manual},
    {part, "plan mode", permission_mode::plan},
    {whole, "plan", permission_mode::plan},
    {part, "bypass permissions", "bypassPermissions"},
    {whole, "auto", "auto"},
    {part, "auto mode", "auto"},
};

constexpr std::pair<const char*, const char*> menuTitles[] = {
    {permission_mode::manual, "Manual"},
    {"acceptEdits", "Accept edits"},
    {permission_mode::plan, "Plan"},
    {"auto", "Auto"},
    {"bypassPermissions", "Bypass permissions"},
};

} // namespace

std::optional<std::string> permissionModeID(std::string_view title) {
    const std::string shown = text::lowercased(text::trimmed(title));
    for (const Wording& wording : wordings) {
        if (wording.extent == whole ? shown == wording.text : text::contains(shown, wording.text))
            return wording.modeID;
    }
    return std::nullopt;
}

std::optional<std::string> permissionTitle(std::string_view modeID) {
    for (const auto& [id, title] : menuTitles) {
        if (text::equalsIgnoringCase(id, modeID))
            return title;
    }
    return std::nullopt;
}

} // namespace velk::claude
