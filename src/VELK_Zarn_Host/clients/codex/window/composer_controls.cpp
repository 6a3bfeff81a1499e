#include "VELK_Zarn_Host/clients/codex/window/composer_controls.hpp"

#include "VELK_Zarn_Host/clients/codex/window/elements.hpp"
#include "automation/accessibility_semantic_finder.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using namespace codex_window;

constexpr int maximumAncestors = 8;
const std::set<std::string> controlRoles{"AXButton", "AXPopUpButton", "AXMenuButton"};

/// Ids that stay the same when the controls move. The first pattern that a normalised label matches decides.
std::optional<std::string_view> stableID(std::string_view label) {
    static const std::pair<Regex, std::string_view> rules[]{
        {Regex("add files|add context"), "add-context"},
        {Regex(R"((?<!\p{L})(minimal|low|medium|high|xhigh|max)(?!\p{L}))"), reasoningControlID},
        {Regex("permission"), "permissions"},
        {Regex("plugin"), "plugins"},
        {Regex("branch"), "branch"},
        {Regex("environment"), "environment"},
        {Regex("project|workspace"), "workspace-project"},
        {Regex("run location|local|remote"), "run-location"},
        {Regex("starting state"), "starting-state"}};
    for (const auto& [pattern, id] : rules) {
        if (pattern.search(label))
            return id;
    }
    return std::nullopt;
}

std::string controlID(const AccessibilityElement& control, std::string_view label, std::size_t position) {
    static const Regex separators("[^a-z0-9]+");
    if (const auto id = stableID(label))
        return std::string(*id);
    const std::string words = separators.replaceAll(label, " ");
    return fmt::format("control-{}-{}-{}", position, text::lowercased(roleOf(control)),
                       text::join(text::split(words, ' '), "-"));
}

bool sendsOrStops(std::string_view label) {
    static const Regex pattern("^(send|stop|cancel)$|send message|stop generating");
    return pattern.search(label).has_value();
}

bool canBeOperated(const AccessibilityElement& control) {
    const auto frame = control.attributeValue<Rect>("AXFrame");
    if (!frame || frame->width <= 0 || frame->height <= 0 || reads(control, "AXEnabled", false))
        return false;
    const auto actions = control.actionNames();
    return contains(actions, "AXPress") || contains(actions, "AXShowMenu");
}

ComposerNavigationTargets targetsUnder(const AccessibilityElement& ancestor) {
    const AccessibilitySemanticFinder finder{.selector = {.roles = controlRoles},
                                             .limits = {.maxDepth = 6, .maxVisited = 128},
                                             .cardinality = AccessibilitySearchCardinality::upTo(16)};
    ComposerNavigationTargets targets;
    for (const AccessibilityElement& control : finder.find(ancestor).matches) {
        const std::string title = labelOf(control);
        const std::string label = normalizedText(title);
        if (title.empty() || sendsOrStops(label) || !canBeOperated(control))
            continue;
        const std::string id = controlID(control, label, targets.size());
        if (!findBy(targets, &ComposerNavigationTarget::id, id))
            targets.push_back({id, title, control});
    }
    return targets;
}

} // namespace

ComposerNavigationTargets collectNavigationTargets(const AccessibilityElement& composer) {
    auto ancestor = parentOf(composer);
    for (int tried = 0; ancestor && tried < maximumAncestors; ++tried, ancestor = parentOf(*ancestor)) {
        if (auto targets = targetsUnder(*ancestor); !targets.empty())
            return targets;
    }
    return {};
}

ComposerNavigationTargets revalidated(ComposerNavigationTargets targets) {
    for (ComposerNavigationTarget& target : targets) {
        target.title = labelOf(target.element);
        if (target.title.empty() || !controlRoles.contains(roleOf(target.element)) ||
            reads(target.element, "AXEnabled", false))
            return {};
    }
    return targets;
}

} // namespace velk
