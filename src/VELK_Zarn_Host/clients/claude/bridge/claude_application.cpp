#include "VELK_Zarn_Host/clients/claude/bridge/claude_application.hpp"

#include "VELK_Zarn_Host/clients/claude/bridge/shortcuts.hpp"
#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/window/open_control.hpp"
#include "automation/letter_shortcut.hpp"

namespace velk::claude {
namespace {

constexpr PollingRhythm afterActivation{12, 25ms};
constexpr PollingRhythm afterLaunch{10, 50ms};

} // namespace

std::optional<ProcessID> ClaudeApplication::process() const {
    const auto running = desktop_.workspace.runningApplication(bundleIdentifier);
    return running ? std::optional(running->processIdentifier) : std::nullopt;
}

bool ClaudeApplication::isFrontmost() const {
    return desktop_.workspace.frontmostBundleIdentifier() == bundleIdentifier;
}

void ClaudeApplication::requireControl() const {
    require(desktop_.accessibility.isTrusted(), ControlFailure::accessibilityDenied);
    require(process().has_value(), ControlFailure::desktopMissing);
}

Task<> ClaudeApplication::ensureClaudeFrontmost() const {
    Workspace& workspace = desktop_.workspace;
    auto id = process();
    if (id && (isFrontmost() || (workspace.activate(*id) && co_await comesToFront(afterActivation))))
        co_return;

    co_await workspace.installedApplicationsRead();
    const auto installed = workspace.installedApplication(bundleIdentifier);
    require(installed.has_value(), ControlFailure::desktopMissing);
    // Launching what already runs could start a second instance.
    if (id = process(); !id)
        id = (co_await workspace.launch(*installed)).processIdentifier;
    workspace.activate(*id);
    require(co_await comesToFront(afterLaunch), ControlFailure::actionFailed);
}

Task<bool> ClaudeApplication::comesToFront(PollingRhythm rhythm) const {
    return pollUntil(rhythm, [this]() -> Task<bool> { co_return isFrontmost(); });
}

Task<> ClaudeApplication::openLink(std::string url) const {
    this_task::throwIfCancelled();
    require(co_await desktop_.workspace.openURL(std::move(url)), ControlFailure::desktopMissing);
}

bool ClaudeApplication::post(const InjectedKeyStroke& stroke) const {
    // A task stopped in the turn that ended what it awaited would otherwise go on to post.
    this_task::throwIfCancelled();
    const auto id = process();
    return id && desktop_.input.postKeyStroke(onCurrentLayout(stroke, desktop_.input),
                                              AutomationTarget::process(*id));
}

Task<bool> ClaudeApplication::closeOpenMenu() {
    co_return co_await withContext(showsOpenMenu) && post(shortcut::escape);
}

Task<std::optional<ClaudeVisibleComposerInspection>> ClaudeApplication::inspectVisibleComposer() {
    if (!isFrontmost() || !desktop_.accessibility.isTrusted())
        co_return std::nullopt;
    co_return co_await withWindow(&ClaudeWindow::inspectVisibleComposer);
}

Task<std::optional<SidebarOrder>> ClaudeApplication::sidebarTaskTitles(std::vector<std::string> candidates) {
    if (!desktop_.accessibility.isTrusted()) {
        window_.post(&ClaudeWindow::resetSidebarCache);
        co_return std::nullopt;
    }
    const SidebarReader::Request request{std::move(candidates), isFrontmost(), loop_.now()};
    co_return co_await withWindow(
        [request](ClaudeWindow& window) { return window.sidebarTaskTitles(request); });
}

void ClaudeApplication::recordAccessibilitySearch(ObservabilityEvent event) const {
    event.trace = currentTrace();
    observability_.record(std::move(event));
}

} // namespace velk::claude
