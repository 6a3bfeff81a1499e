#include "VELK_Zarn_Host/clients/claude/window/composer_popups.hpp"

#include "VELK_Zarn_Host/clients/claude/window/menu_options.hpp"
#include "VELK_Zarn_Host/clients/claude/window/permission_modes.hpp"
#include "base/text.hpp"

namespace velk::claude {
namespace {

constexpr int searchRootLimit = 8;
constexpr AccessibilitySearchLimits searchLimits{5, 128};

/// The words of a title before its first middle dot, without the trailing ones that only qualify it.
std::string bareName(std::string_view title, std::initializer_list<std::string_view> qualifiers) {
    const std::string name = normalizedText(title.substr(0, title.find("·")));
    auto words = text::words(name);
    while (words.size() > 1 && contains(qualifiers, words.back()))
        words.pop_back();
    return text::join(words, " ");
}

std::string modelName(std::string_view title) {
    return bareName(title, {"fast", "low", "medium", "high", "extra", "max"});
}

std::string effortName(std::string_view title) {
    const std::string name = bareName(text::replacing(text::lowercased(title), "effort:", ""), {"effort"});
    return name.starts_with("effort ") ? name.substr(name.find(' ') + 1) : name;
}

} // namespace

std::optional<Element> ClaudeComposerPopups::popup(ComposerControl control) const {
    if (control == ComposerControl::permissions)
        return permission;
    return control == ComposerControl::model ? model : effort;
}

bool ClaudeComposerPopups::showSelection(ComposerControl control, std::string_view optionTitle) const {
    const auto element = popup(control);
    const std::string shown = element ? elementText(*element) : "";
    if (control == ComposerControl::permissions)
        return permissionModeID(shown) == permissionModeID(optionTitle);
    const auto name = control == ComposerControl::model ? modelName : effortName;
    return name(shown) == name(optionTitle);
}

std::optional<ClaudeComposerPopups> classifyComposerPopups(const AccessibilityElements& popups) {
    const auto effort = std::find_if(popups.rbegin(), popups.rend(), [](const Element& popup) {
        return text::contains(normalizedText(elementText(popup)), "effort");
    });
    if (popups.rend() - effort < 2)
        return std::nullopt;

    const auto model = std::next(effort);
    const auto permission = std::find_if(std::next(model), popups.rend(), [](const Element& popup) {
        return permissionModeID(elementText(popup)).has_value();
    });
    return ClaudeComposerPopups{permission == popups.rend() ? std::nullopt : std::optional(*permission),
                                *model, *effort};
}

std::optional<ComposerToolbar> ComposerToolbar::find(const Element& composer, const Element& window,
                                                     const Element& application) {
    const AccessibilitySemanticFinder popupButtons{.selector = {.roles = {"AXPopUpButton"}},
                                                   .limits = searchLimits,
                                                   .cardinality = AccessibilitySearchCardinality::upTo(12)};
    const AccessibilitySemanticFinder fastModeIndicators{
        .selector = {.label = labelled(AccessibilityStringMatch::oneOf({"fast mode on", "fast mode off"}))},
        .limits = searchLimits};

    std::optional<ClaudeComposerPopups> popups;
    const auto holdsPopups = [&](const Element& root) {
        return root != window &&
               (popups = classifyComposerPopups(popupButtons.find(root).matches)).has_value();
    };
    const auto root = nearestAncestor(composer, searchRootLimit, holdsPopups, window);
    if (!root)
        return std::nullopt;
    return ComposerToolbar{.root = *root,
                           .popups = *popups,
                           .fastModeIndicator = fastModeIndicators.find(root).firstMatch(),
                           .modelTitles = menuTitles(popups->model, application),
                           .effortTitles = menuTitles(popups->effort, application),
                           .permissionTitles = menuTitles(popups->permission, application)};
}

bool ComposerToolbar::stillExists() const {
    return roleOf(popups.model) == "AXPopUpButton" && roleOf(popups.effort) == "AXPopUpButton";
}

ClaudeDesktopComposerState ComposerToolbar::composerState() const {
    const std::string model = elementText(popups.model);
    const std::string effort = text::replacing(elementText(popups.effort), "Effort:", "");
    const bool isIndicated =
        fastModeIndicator && normalizedText(elementText(*fastModeIndicator)) == "fast mode on";
    return {.modelTitle = model,
            .effortTitle = std::string(text::trimmed(effort)),
            .permissionTitle =
                popups.permission ? std::optional(elementText(*popups.permission)) : std::nullopt,
            .isFastModeEnabled = isIndicated || text::contains(normalizedText(model), " fast"),
            .modelTitles = modelTitles,
            .effortTitles = effortTitles,
            .permissionTitles = permissionTitles};
}

} // namespace velk::claude
