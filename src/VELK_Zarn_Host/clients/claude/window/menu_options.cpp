#include "VELK_Zarn_Host/clients/claude/window/menu_options.hpp"

#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"

#include <set>

namespace velk::claude {
namespace {

constexpr int menuAncestorLimit = 12;
constexpr std::string_view containerRoles[] = {"AXStaticText", "AXPopUpButton", "AXMenu"};
constexpr std::string_view headingsAndSwitches[] = {
    "models", "mode", "more models", "fast mode", "enable fast mode", "disable fast mode"};

/// "Model 4.5 3" is a model and its shortcut key; in "Auto 2" the digit may belong to the name.
std::string stripTrailingDigit(std::string_view title) {
    static const Regex digit(R"(^\P{Numeric_Type=None}$)");
    static const Regex holdsDigit(R"(\P{Numeric_Type=None})");
    auto words = text::words(title);
    if (words.size() < 3 || !digit.search(words.back()) || !holdsDigit.search(words[words.size() - 2]))
        return std::string(title);
    words.pop_back();
    return text::join(words, " ");
}

/// Cut as a task's title is, since it goes to every controller with the menu.
std::string menuOptionTitle(const Element& element, const AccessibilityElements& contents) {
    if (const auto* label = findBy(contents, roleOf, "AXStaticText")) {
        if (const std::string shown = elementText(*label); !text::trimmed(shown).empty())
            return boundedTaskTitle(text::trimmed(shown));
    }
    for (const std::string_view name : {"AXTitle", "AXDescription", "AXHelp", "AXValue"}) {
        const auto value = element.attributeValue<std::string>(name);
        // Cut first: the digit of a shortcut ends a short title only.
        if (value && (name != "AXTitle" || !text::trimmed(*value).empty()))
            return stripTrailingDigit(boundedTaskTitle(text::trimmed(*value)));
    }
    return {};
}

bool isLocked(const AccessibilityElements& contents) {
    std::string block;
    for (const Element& element : contents)
        block += elementText(element) + " ";
    return AccessibilityStringMatch::containsAny(
               {std::string(usageCreditsNotice), "enable in claude code settings"})
        .matches(block);
}

std::optional<ClaudeMenuOption> menuOption(const Element& element) {
    if (contains(containerRoles, roleOf(element)) || boolAttribute(element, "AXHidden") == true ||
        boolAttribute(element, "AXEnabled") == false)
        return std::nullopt;

    const AccessibilityElements contents = subtree(element);
    std::string title = menuOptionTitle(element, contents);
    if (title.empty() || contains(headingsAndSwitches, normalizedText(title)) || isLocked(contents))
        return std::nullopt;
    return ClaudeMenuOption{std::move(title), element, boolAttribute(element, "AXValue") == true};
}

bool isChoice(const Element& element) {
    const std::string role = roleOf(element);
    return role == "AXMenuItem" || role == "AXRadioButton" ||
           (role != "AXStaticText" && boolAttribute(element, "AXValue").has_value());
}

} // namespace

std::optional<Element> openMenu(const Element& application) {
    return nearestAncestor(focusedElement(application), menuAncestorLimit,
                           [](const Element& element) { return roleOf(element) == "AXMenu"; });
}

MenuOptions menuOptionsFromRoots(const AccessibilityElements& roots) {
    MenuOptions options;
    // Each title is normalised once.
    std::set<std::string> titles;
    for (const Element& root : roots) {
        for (const Element& element : subtree(root)) {
            if (auto option = menuOption(element);
                option && titles.insert(normalizedText(option->title)).second)
                options.push_back(std::move(*option));
        }
    }
    return options;
}

std::vector<std::string> menuTitles(const std::optional<Element>& popup, const Element& application) {
    std::vector<std::string> titles;
    std::set<std::string> excluded{"", "enable fast mode"};
    for (const auto& root : {popup, openMenu(application)}) {
        for (const Element& element : root ? subtree(*root) : AccessibilityElements()) {
            std::string title =
                isChoice(element) ? boundedTaskTitle(menuOptionTitle(element, subtree(element))) : "";
            if (excluded.insert(normalizedText(title)).second)
                titles.push_back(std::move(title));
        }
    }
    return titles;
}

const ClaudeMenuOption* optionTitled(const MenuOptions& options, std::string_view title) {
    return findBy(
        options, [](const auto& option) { return normalizedText(option.title); }, normalizedText(title));
}

} // namespace velk::claude
