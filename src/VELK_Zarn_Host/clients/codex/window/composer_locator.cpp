#include "VELK_Zarn_Host/clients/codex/window/composer_locator.hpp"

#include "VELK_Zarn_Host/clients/codex/window/elements.hpp"

namespace velk {
namespace {

using namespace codex_window;

constexpr int focusAncestry = 20;
const std::set<std::string> textRoles{"AXTextArea", "AXTextField"};

bool isEditableText(const AccessibilityElement& element) {
    return textRoles.contains(roleOf(element)) &&
           (element.isAttributeSettable("AXValue") || element.isAttributeSettable("AXSelectedText"));
}

/// The composer sits in the lower half of the window; the conversation above it can be very large.
AccessibilitySemanticSearchResult searchLowerHalf(const AccessibilityElement& window) {
    auto region = window.attributeValue<Rect>("AXFrame");
    if (region) {
        region->height /= 2;
        region->y += region->height;
    }
    const AccessibilitySemanticFinder finder{
        .selector = {.roles = textRoles},
        .limits = {.maxDepth = 14, .maxVisited = 256},
        .cardinality = AccessibilitySearchCardinality::upTo(2),
        .prefetchAttributes = {"AXPosition", "AXSize"},
        .prefetchMinimumDepth = 1,
        .shouldDescend =
            [&](AccessibilitySemanticNode& node, std::int64_t depth) {
                const auto frame = depth > 0 && region ? node.frame() : std::nullopt;
                return !frame || frame->intersects(*region);
            },
        .accept =
            [](AccessibilitySemanticNode& node) {
                return node.isSettable("AXValue") || node.isSettable("AXSelectedText");
            }};
    return finder.find(window);
}

std::optional<AccessibilityElement> unambiguous(const AccessibilityElements& matches) {
    const auto focused =
        std::ranges::find_if(matches, [](const auto& match) { return reads(match, "AXFocused"); });
    if (focused != matches.end())
        return *focused;
    return matches.size() == 1 ? std::optional(matches.front()) : std::nullopt;
}

} // namespace

CodexComposerLocator::Lookup
CodexComposerLocator::resolveVisibleComposer(const AccessibilityElement& application, ProcessID process) {
    const auto window = frontWindow(application);
    if (!window)
        return {.detail = "Codex has no focused main window"};
    if (const auto& cached = cachedComposer_; cached && cached->processIdentifier == process &&
                                              cached->window == *window && isEditableText(cached->composer))
        return {.composer = cached->composer,
                .wasCached = true,
                .detail = "Reused the focused window's cached visible composer"};

    cachedComposer_.reset();
    Lookup lookup{.composer = nearestAncestor(focusedElement(application), focusAncestry, isEditableText)};
    if (!lookup.composer) {
        lookup.search = searchLowerHalf(*window);
        lookup.composer = unambiguous(lookup.search->matches);
    }
    if (lookup.composer)
        cachedComposer_ = {process, *window, *lookup.composer};
    lookup.detail = lookup.composer
                        ? "Found the focused window's visible composer"
                        : "The focused window does not have one unambiguous editable text field or text area";
    return lookup;
}

} // namespace velk
