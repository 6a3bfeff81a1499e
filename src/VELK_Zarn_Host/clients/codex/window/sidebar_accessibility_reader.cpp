#include "VELK_Zarn_Host/clients/codex/window/sidebar_accessibility_reader.hpp"

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "VELK_Zarn_Host/clients/codex/window/elements.hpp"
#include "automation/accessibility_semantic_finder.hpp"
#include "base/background.hpp"

namespace velk {
namespace {

/// Codex has shortcuts for nine rows.
constexpr std::int64_t maximumRows = 9;

std::optional<AccessibilityElement> findSidebar(const AccessibilityElement& window) {
    const AccessibilitySemanticFinder finder{
        .selector = {.roles = {"AXList", "AXOutline", "AXGroup"},
                     .label = AccessibilityLabelQuery{AccessibilityStringMatch::oneOf({"tasks", "threads"}),
                                                      {"AXTitle", "AXDescription"}}},
        .limits = {.maxDepth = 14, .maxVisited = 512}};
    return finder.find(window).firstMatch();
}

std::vector<std::string> rowTitles(const AccessibilityElement& sidebar) {
    // The rows' own buttons, such as "Archive", are no tasks.
    static const std::set<std::string> rowRoles{"AXRow", "AXButton", "AXLink"};
    const AccessibilitySemanticFinder finder{
        .selector = {.roles = rowRoles},
        .limits = {.maxDepth = 4, .maxVisited = 256},
        .cardinality = AccessibilitySearchCardinality::upTo(maximumRows),
        .shouldDescend = [](AccessibilitySemanticNode& node, std::int64_t) {
            return !rowRoles.contains(node.value("AXRole").value_or(""));
        }};
    std::vector<std::string> titles;
    std::ranges::transform(finder.find(sidebar).matches, std::back_inserter(titles), codex_window::labelOf);
    return titles;
}

} // namespace

Task<std::optional<std::vector<std::string>>> CodexSidebarAccessibilityReader::readTaskTitles() {
    const auto running = currentCodexApplication(desktop_.workspace);
    if (!running || !desktop_.accessibility.isTrusted())
        co_return std::nullopt;

    const AccessibilityElement application =
        desktop_.accessibility.applicationElement(running->processIdentifier);
    const std::uint64_t stops = stops_;
    const auto found =
        co_await offMain([application, cached = cachedSidebar_]() -> std::optional<CachedSidebar> {
            const auto window = frontWindow(application);
            if (cached && cached->window == window)
                return cached;
            const auto sidebar = window ? findSidebar(*window) : std::nullopt;
            return sidebar ? std::optional(CachedSidebar{*window, *sidebar}) : std::nullopt;
        });
    if (!found) {
        cachedSidebar_.reset();
        co_return std::nullopt;
    }

    auto titles = co_await offMain([sidebar = found->sidebar] { return rowTitles(sidebar); });
    if (titles.empty()) {
        stopObserving();
        co_return std::nullopt;
    }
    // Stopped meanwhile, as when tasks come or go: the sidebar may have been replaced.
    if (stops_ != stops)
        co_return titles;
    cachedSidebar_ = found;
    observe(found->sidebar);
    co_return titles;
}

void CodexSidebarAccessibilityReader::observe(const AccessibilityElement& sidebar) {
    if (observation_ && observedSidebar_ == sidebar)
        return;
    observedSidebar_ = sidebar;
    observation_ = desktop_.accessibility.observe(sidebar, [this] {
        if (onChange)
            onChange();
    });
}

} // namespace velk
