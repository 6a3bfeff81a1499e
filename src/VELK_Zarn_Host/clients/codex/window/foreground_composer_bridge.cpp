#include "VELK_Zarn_Host/clients/codex/window/foreground_composer_bridge.hpp"

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "VELK_Zarn_Host/clients/codex/window/elements.hpp"
#include "automation/scripted_paste.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Failure = CodexForegroundComposerFailure;

constexpr Duration controlSettleTime = 120ms;
constexpr Duration focusTimeout = 500ms;
constexpr Duration focusCheckInterval = 30ms;
constexpr int focusAncestry = 21;
/// No menu is longer, and the step count comes from outside.
constexpr std::int64_t maximumMenuSteps = 64;

Task<bool> isExpanded(const AccessibilityElement& control) {
    return offMain([control] { return codex_window::reads(control, "AXExpanded"); });
}

Task<bool> hasFocus(const AccessibilityElement& control, const AccessibilityElement& application) {
    return offMain([control, application] {
        return nearestAncestor(focusedElement(application), focusAncestry,
                               [&](const auto& element) { return element == control; })
            .has_value();
    });
}

Task<> focusControl(AccessibilityElement control, AccessibilityElement application) {
    if (co_await hasFocus(control, application))
        co_return;
    if (!co_await offMain([control] { return control.setAttributeValue("AXFocused", true); }))
        throw CodexForegroundComposerError(Failure::composerUnavailable);
    const Instant deadline = this_task::loop().now() + focusTimeout;
    while (!co_await hasFocus(control, application)) {
        if (this_task::loop().now() >= deadline)
            throw CodexForegroundComposerError(Failure::composerUnavailable);
        co_await sleepFor(focusCheckInterval);
    }
}

Task<> pressControl(AccessibilityElement control) {
    const bool pressed = co_await offMain([control] {
        const auto actions = control.actionNames();
        const std::string_view action = contains(actions, "AXPress") ? "AXPress" : "AXShowMenu";
        return contains(actions, action) && control.performAction(action);
    });
    if (!pressed)
        throw CodexForegroundComposerError(Failure::composerUnavailable);
}

Task<CodexComposerNavigationSnapshot> snapshotOf(ComposerNavigationTarget target, std::int64_t targetCount) {
    const bool isMenuOpen = co_await isExpanded(target.element);
    co_return CodexComposerNavigationSnapshot{
        .targetID = target.id, .title = target.title, .isMenuOpen = isMenuOpen, .targetCount = targetCount};
}

} // namespace

bool CodexForegroundComposerBridge::isCodexFrontmost() const {
    return desktop_.workspace.frontmostBundleIdentifier() == codexBundleIdentifier;
}

ProcessID CodexForegroundComposerBridge::frontmostCodexProcessIdentifier() const {
    if (!isCodexFrontmost())
        throw CodexForegroundComposerError(Failure::composerUnavailable);
    const auto application = currentCodexApplication(desktop_.workspace);
    if (!application)
        throw CodexForegroundComposerError(Failure::appUnavailable);
    return application->processIdentifier;
}

Task<> CodexForegroundComposerBridge::pasteTranscript(std::string transcript) {
    this_task::throwIfCancelled();
    requireInputTrust();
    const auto target = AutomationTarget::process(frontmostCodexProcessIdentifier());
    const std::string content(text::trimmed(transcript));
    if (content.empty() || co_await scriptedPaste(desktop_, content, target) != PasteOutcome::posted)
        throw CodexForegroundComposerError(Failure::insertionFailed);
    lastInspectionDetail_ = "Posted one transcript paste to the frontmost Codex process";
}

void CodexForegroundComposerBridge::postSubmitShortcut() {
    requireInputTrust();
    if (!desktop_.input.postKeyStroke({.keyCode = key_code::return_},
                                      AutomationTarget::process(frontmostCodexProcessIdentifier())))
        throw CodexForegroundComposerError(Failure::sendFailed);
    lastInspectionDetail_ = "Posted the composer submit shortcut to the frontmost Codex process";
}

Task<CodexComposerNavigationSnapshot> CodexForegroundComposerBridge::navigateComposer(std::int64_t delta) {
    const Controls controls = co_await resolveNavigationTargets();
    const std::int64_t count = std::ssize(controls.targets);
    const std::size_t index = currentIndex(controls.targets);
    ComposerNavigationTarget target = controls.targets[index];

    if (co_await isExpanded(target.element)) {
        for (auto steps = std::abs(std::clamp(delta, -maximumMenuSteps, maximumMenuSteps)); steps > 0;
             --steps)
            postNavigationKey(delta < 0 ? key_code::upArrow : key_code::downArrow, controls.process);
    } else if (delta != 0) {
        target =
            controls
                .targets[(index + static_cast<std::size_t>(delta % count + count)) % controls.targets.size()];
        selectedNavigationTargetID_ = target.id;
        co_await focusControl(target.element, controls.application);
        lastInspectionDetail_ = "Focused composer control " + target.title;
    }
    co_return co_await snapshotOf(target, count);
}

Task<CodexComposerNavigationSnapshot> CodexForegroundComposerBridge::activateComposerControl() {
    const Controls controls = co_await resolveNavigationTargets();
    const ComposerNavigationTarget& target = controls.targets[currentIndex(controls.targets)];
    if (co_await isExpanded(target.element)) {
        postNavigationKey(key_code::return_, controls.process);
    } else {
        co_await focusControl(target.element, controls.application);
        co_await pressControl(target.element);
    }
    co_await sleepFor(controlSettleTime);

    const auto snapshot = co_await selectAfterUse(controls, target);
    lastInspectionDetail_ =
        (snapshot.isMenuOpen ? "Opened composer control " : "Activated composer control ") + snapshot.title;
    co_return snapshot;
}

Task<CodexComposerNavigationSnapshot> CodexForegroundComposerBridge::cancelComposerControl() {
    const Controls controls = co_await resolveNavigationTargets();
    const ComposerNavigationTarget& target = controls.targets[currentIndex(controls.targets)];
    if (co_await isExpanded(target.element)) {
        postNavigationKey(key_code::escape, controls.process);
        co_await sleepFor(controlSettleTime);
    }

    const auto snapshot = co_await selectAfterUse(controls, target);
    lastInspectionDetail_ = "Closed composer control " + snapshot.title;
    co_return snapshot;
}

ProcessID CodexForegroundComposerBridge::requireInspectableCodex() {
    if (!isCodexFrontmost())
        failInspection("Codex is not frontmost");
    if (!desktop_.accessibility.isTrusted()) {
        lastInspectionDetail_ = "Accessibility permission is unavailable";
        throw CodexForegroundComposerError(Failure::accessibilityDenied);
    }
    const auto application = currentCodexApplication(desktop_.workspace);
    if (!application)
        failInspection("The Codex process is unavailable");
    return application->processIdentifier;
}

Task<CodexForegroundComposerBridge::Controls> CodexForegroundComposerBridge::resolveNavigationTargets() {
    const ProcessID process = requireInspectableCodex();
    const AccessibilityElement application = desktop_.accessibility.applicationElement(process);
    CodexComposerLocator::Lookup lookup;
    std::tie(lookup, locator_) = co_await offMain([locator = locator_, application, process]() mutable {
        auto found = locator.resolveVisibleComposer(application, process);
        return std::pair(std::move(found), locator);
    });
    if (lookup.search)
        recordComposerSearch(*lookup.search, lookup.composer.has_value());
    if (!lookup.composer)
        failInspection(lookup.detail);
    lastInspectionDetail_ = lookup.detail;

    if (!lookup.wasCached)
        cachedNavigationTargets_.clear();
    cachedNavigationTargets_ =
        co_await offMain([cached = cachedNavigationTargets_, composer = *lookup.composer] {
            auto targets = revalidated(cached);
            return targets.empty() ? collectNavigationTargets(composer) : targets;
        });
    if (cachedNavigationTargets_.empty())
        failInspection("No actionable composer navigation controls were exposed");
    co_return Controls{process, application, cachedNavigationTargets_};
}

void CodexForegroundComposerBridge::recordComposerSearch(const AccessibilitySemanticSearchResult& search,
                                                         bool succeeded) {
    ObservabilityEvent event{.name = ObservabilityEventName::techniqueCompleted,
                             .domain = ObservabilityDomain::codex,
                             .trace = currentTrace(),
                             .stage = ObservabilityStage::client,
                             .outcome =
                                 succeeded ? ObservabilityOutcome::succeeded : ObservabilityOutcome::failed,
                             .technique = ObservabilityTechnique::accessibility,
                             .durationMilliseconds = search.metrics.elapsedMilliseconds(),
                             .accessibilityMetrics = search.observabilityMetrics("composer")};
    if (!succeeded || search.metrics.budgetExhausted) {
        event.severity = ObservabilitySeverity::warning;
        event.failureCode = fmt::format("accessibility.search.composer.{}", rawValue(search.outcome));
    }
    observability_.record(std::move(event));
}

std::size_t CodexForegroundComposerBridge::currentIndex(const ComposerNavigationTargets& targets) const {
    for (const std::string_view id : {std::string_view(selectedNavigationTargetID_), reasoningControlID}) {
        if (const auto* target = findBy(targets, &ComposerNavigationTarget::id, id))
            return static_cast<std::size_t>(target - targets.data());
    }
    return 0;
}

Task<CodexComposerNavigationSnapshot>
CodexForegroundComposerBridge::selectAfterUse(Controls controls, ComposerNavigationTarget target) {
    try {
        controls = co_await resolveNavigationTargets();
    } catch (const CodexForegroundComposerError&) {
        // An open menu can hide the composer. The control was operated all the same.
    }
    if (const auto* current = findBy(controls.targets, &ComposerNavigationTarget::id, target.id))
        target = *current;
    selectedNavigationTargetID_ = target.id;
    co_return co_await snapshotOf(target, std::ssize(controls.targets));
}

void CodexForegroundComposerBridge::postNavigationKey(KeyCode key, ProcessID process) const {
    requireInputTrust();
    if (!desktop_.input.postKeyStroke({.keyCode = key}, AutomationTarget::process(process)))
        throw CodexForegroundComposerError(Failure::composerUnavailable);
}

/// Without the permission a key may count as posted and still go nowhere.
void CodexForegroundComposerBridge::requireInputTrust() const {
    if (!desktop_.input.isTrusted())
        throw CodexForegroundComposerError(Failure::accessibilityDenied);
}

void CodexForegroundComposerBridge::failInspection(std::string_view detail) {
    lastInspectionDetail_ = detail;
    throw CodexForegroundComposerError(Failure::composerUnavailable);
}

} // namespace velk
