#include "VELK_Zarn_Host/clients/claude/window/open_control.hpp"

#include "VELK_Zarn_Host/clients/claude/window/permission_modes.hpp"
#include "base/text.hpp"

namespace velk::claude {
namespace {

bool isEffortSlider(const Element& element) {
    return text::contains(normalizedText(elementText(element)), "effort");
}

MenuOptions permissionOptions(MenuOptions options, const Element& root) {
    if (options.empty())
        options = menuOptionsFromRoots({root});
    std::erase_if(options, [](const ClaudeMenuOption& option) { return !permissionModeID(option.title); });
    return options;
}

/// Claude does not always mark the option in force, but the pop-up names it.
void markSelection(MenuOptions& options, ComposerControl control, const Element& popup) {
    const std::string shown = normalizedText(elementText(popup));
    for (ClaudeMenuOption& option : options) {
        const std::string title = normalizedText(option.title);
        option.isSelected |= control == ComposerControl::permissions
                                 ? permissionModeID(title) == permissionModeID(shown)
                                 : shown == title || shown.starts_with(title + " ·");
    }
}

} // namespace

std::optional<OpenControl> OpenControl::scan(WindowContext& context, ComposerControl control,
                                             const std::optional<Element>& popup) {
    const Element root = context.menuRoot();
    std::map<std::string, AccessibilityElements> byRole;
    for (const Element& element : subtree(root, AccessibilityChildrenPolicy::visiblePreferred))
        byRole[roleOf(element)].push_back(element);

    if (control == ComposerControl::reasoning) {
        if (const Element* slider = findBy(byRole["AXSlider"], isEffortSlider, true))
            return OpenControl{.title = "Effort", .slider = *slider};
    }

    // Claude may offer the efforts under the model's pop-up.
    const bool isPermissions = control == ComposerControl::permissions;
    const auto popups = classifyComposerPopups(byRole["AXPopUpButton"]);
    const auto owner =
        popups ? popups->popup(isPermissions ? control : ComposerControl::model) : std::nullopt;

    AccessibilityElements roots;
    for (const auto& candidate : {owner, popup}) {
        if (candidate)
            roots.push_back(*candidate);
    }
    std::ranges::copy_if(byRole["AXMenu"], std::back_inserter(roots),
                         [](const Element& menu) { return boolAttribute(menu, "AXHidden") != true; });

    MenuOptions options = menuOptionsFromRoots(roots);
    if (isPermissions)
        options = permissionOptions(std::move(options), root);
    if (options.empty())
        return std::nullopt;
    if (owner)
        markSelection(options, control, *owner);
    return OpenControl{.title = text::capitalized(rawValue(control)), .options = std::move(options)};
}

bool showsOpenMenu(WindowContext& context) {
    const Element root = context.menuRoot();
    if (roleOf(root) == "AXMenu")
        return true;
    return std::ranges::any_of(subtree(root, AccessibilityChildrenPolicy::visiblePreferred),
                               [](const Element& element) {
                                   const std::string role = roleOf(element);
                                   return (role == "AXMenu" && boolAttribute(element, "AXHidden") != true) ||
                                          (role == "AXSlider" && isEffortSlider(element));
                               });
}

std::optional<FastModeSwitch> pressFastModeSwitch(WindowContext& context) {
    const auto switchTitles = AccessibilityStringMatch::oneOf({"enable fast mode", "disable fast mode"});
    std::optional<Element> item;
    bool hasNotice = false;
    for (const Element& element :
         subtree(context.menuRoot(), AccessibilityChildrenPolicy::visiblePreferred, 7)) {
        const std::string shown = normalizedText(elementText(element));
        hasNotice |= text::contains(shown, usageCreditsNotice);
        if (!item && switchTitles.matches(shown) && boolAttribute(element, "AXHidden") != true)
            item = element;
    }

    if (!item)
        return std::nullopt;
    if (boolAttribute(*item, "AXEnabled") == false)
        return hasNotice ? FastModeSwitch::needsUsageCredits : FastModeSwitch::refused;
    // Trying the other action after one that reported failure could toggle twice.
    const std::vector<std::string> offered = item->actionNames();
    const std::string action = contains(offered, "AXPress") ? "AXPress" : "AXPick";
    return contains(offered, action) && item->performAction(action) ? FastModeSwitch::pressed
                                                                    : FastModeSwitch::refused;
}

} // namespace velk::claude
