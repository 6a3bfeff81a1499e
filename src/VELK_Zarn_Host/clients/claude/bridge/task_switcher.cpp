#include "VELK_Zarn_Host/clients/claude/bridge/task_switcher.hpp"

#include "VELK_Zarn_Host/clients/claude/bridge/shortcuts.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace velk::claude {
namespace {

using enum ControlFailure;

constexpr PollingRhythm newTaskVerification{20, 100ms};
constexpr PollingRhythm verification{20, 50ms};
constexpr AccessibilitySearchLimits sidebarControlLimits{12, 512};
constexpr std::string_view collapseSidebar = "collapse sidebar";
constexpr std::string_view openSidebar = "open sidebar";

bool pressSidebarControl(const Element& window, std::string_view title) {
    const AccessibilitySemanticFinder controls{
        .limits = sidebarControlLimits,
        .childrenPolicy = AccessibilityChildrenPolicy::visiblePreferred,
        .accept = [title](auto& node) { return elementLabelMatches(node, title); }};
    const auto control = controls.find(window).firstMatch();
    return control && pressElementOrAncestor(*control);
}

} // namespace

Task<> TaskSwitcher::openNewTask() {
    co_await claude_.openLink("claude://code/new");
    openedLink_ = ClaudeComposerTarget::newTask();
    const auto showsNewTask = [this]() -> Task<bool> {
        co_return co_await visibleTarget() == ClaudeComposerTarget::newTask();
    };
    require(co_await pollUntil(newTaskVerification, showsNewTask), actionFailed);
}

Task<> TaskSwitcher::openSession(std::string sessionID) {
    const auto segment = text::pathSegment(sessionID);
    require(segment.has_value(), sessionUnavailable);
    co_await claude_.openLink(fmt::format("claude://{}/{}/{}", webDomain, sessionRoute, *segment));
    openedLink_ = ClaudeComposerTarget{std::move(sessionID)};
}

Task<bool> TaskSwitcher::activateSidebarSlot(std::size_t index, std::string sessionID) {
    require(claude_.desktop().accessibility.isTrusted(), accessibilityDenied);
    require(index < slotCount, sessionUnavailable);
    co_await claude_.ensureClaudeFrontmost();
    const bool isLinkFollowed = co_await awaitOpenedLink();
    this_task::throwIfCancelled();
    const ClaudeComposerTarget wanted{std::move(sessionID)};
    const auto before = co_await visibleTarget();
    // Right after a key or a link the window would still show it, and no check could tell where they led.
    if (before == wanted && confirmedKeys_ == postedKeys_ && isLinkFollowed)
        co_return true;
    const std::uint64_t key = ++postedKeys_;
    require(claude_.post(shortcut::sidebarSlot(index)), actionFailed);

    // A row that appeared since the sidebar was read moves every task below it.
    const auto shown = [&]() -> Task<std::optional<ClaudeComposerTarget>> {
        const auto after = co_await visibleTarget();
        co_return after == wanted || after != before ? after : std::nullopt;
    };
    const auto after = co_await pollUntil(verification, shown);
    // Keys are taken in order: where the window has followed this one, it has followed every earlier one, but
    // not one posted since.
    if (after == wanted && after != before)
        confirmedKeys_ = std::max(confirmedKeys_, key);
    co_return after == wanted;
}

Task<std::string> TaskSwitcher::moveToAdjacentTask(bool forward) {
    co_await claude_.ensureClaudeFrontmost();
    claude_.requireControl();
    const bool isLinkFollowed = co_await awaitOpenedLink();
    const auto before = co_await visibleTarget();
    const bool wasConfirmed = confirmedKeys_ == postedKeys_ && isLinkFollowed;
    const std::uint64_t key = ++postedKeys_;
    require(claude_.post(forward ? shortcut::nextTask : shortcut::previousTask), actionFailed);

    const auto showsAnotherTask = [&]() -> Task<bool> {
        const auto after = co_await visibleTarget();
        co_return after&& after != before;
    };
    require(co_await pollUntil(verification, showsAnotherTask), actionFailed);
    // With an earlier key still on its way, the change may be that key's.
    if (wasConfirmed)
        confirmedKeys_ = std::max(confirmedKeys_, key);
    co_return forward ? "Next Claude task" : "Previous Claude task";
}

Task<std::string> TaskSwitcher::toggleSidebar() {
    co_await claude_.ensureClaudeFrontmost();
    claude_.requireControl();
    co_await claude_.closeOpenMenu();

    const bool wasOpen = co_await hasSidebarControl(collapseSidebar);
    const auto press = [wasOpen](WindowContext& context) {
        return pressSidebarControl(context.window(), wasOpen ? collapseSidebar : openSidebar);
    };
    require(co_await claude_.withContext(press), actionFailed);

    const auto showsOpposite = [&] { return hasSidebarControl(wasOpen ? openSidebar : collapseSidebar); };
    require(co_await pollUntil(verification, showsOpposite), actionFailed);
    co_return wasOpen ? "Sidebar hidden" : "Sidebar shown";
}

Task<std::optional<ClaudeComposerTarget>> TaskSwitcher::visibleTarget() {
    const auto inspection = co_await claude_.inspectVisibleComposer();
    const auto target = inspection ? std::optional(inspection->target) : std::nullopt;
    if (target && target == openedLink_)
        openedLink_.reset();
    co_return target;
}

Task<bool> TaskSwitcher::awaitOpenedLink() {
    if (!openedLink_)
        co_return true;
    const bool isFollowed = co_await pollUntil(verification, [this]() -> Task<bool> {
        co_await visibleTarget();
        co_return !openedLink_;
    });
    openedLink_.reset();
    co_return isFollowed;
}

Task<bool> TaskSwitcher::hasSidebarControl(std::string_view title) {
    const AccessibilitySemanticFinder buttons{
        .selector = {.roles = {"AXButton"},
                     .label = labelled(AccessibilityStringMatch::exact(std::string(title)))},
        .limits = sidebarControlLimits,
        .childrenPolicy = AccessibilityChildrenPolicy::visiblePreferred};
    return claude_.withContext(
        [buttons](WindowContext& context) { return !buttons.find(context.window()).matches.empty(); });
}

} // namespace velk::claude
