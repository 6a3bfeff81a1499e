#include "VELK_Zarn_Host/clients/claude/bridge/composer_menus.hpp"

#include "VELK_Zarn_Host/clients/claude/bridge/shortcuts.hpp"
#include "base/text.hpp"

namespace velk::claude {
namespace {

using enum ControlFailure;

constexpr Duration closingTime = 25ms;
constexpr Duration composerSettlingTime = 50ms;
constexpr Duration modelMenuOpeningTime = 75ms;
constexpr PollingRhythm opening{20, 25ms};
constexpr PollingRhythm confirmation{10, 50ms};
/// More than any slider has, and few enough that a wild delta cannot occupy the window.
constexpr std::int64_t maximumSliderSteps = 20;
constexpr std::int64_t controlCount = allCases<ComposerControl>().size();

InjectedKeyStroke openingShortcut(ComposerControl control) {
    return caseValue(control,
                     std::array{shortcut::modelMenu, shortcut::effortMenu, shortcut::permissionMenu});
}

bool stepSlider(const Element& slider, std::int64_t delta) {
    const std::string action = delta > 0 ? "AXIncrement" : "AXDecrement";
    for (auto steps = std::abs(std::clamp(delta, -maximumSliderSteps, maximumSliderSteps)); steps > 0;
         --steps) {
        if (!contains(slider.actionNames(), action) || !slider.performAction(action))
            return false;
    }
    return true;
}

std::string sliderValueText(const Element& slider) {
    const auto description = slider.attributeValue<std::string>("AXValueDescription");
    return description ? *description : slider.attributeValue<std::string>("AXHelp").value_or("");
}

std::size_t wrappedIndex(std::size_t base, std::int64_t delta, std::size_t count) {
    const auto modulus = static_cast<std::int64_t>(count);
    return (base + static_cast<std::size_t>(delta % modulus + modulus)) % count;
}

} // namespace

Task<ComposerMenus::Navigation>
ComposerMenus::activateComposerControl(std::string targetID, std::optional<std::string> optionTitle) {
    co_await claude_.ensureClaudeFrontmost();
    co_await forgetClosedControl();
    if (!session_ || rawValue(session_->control) != targetID)
        co_return co_await openSession(targetID);

    const auto inspection = co_await claude_.inspectVisibleComposer();
    if (inspection && inspection->target != session_->composerTarget) {
        session_.reset();
        throw ClaudeDesktopControlError(sessionUnavailable);
    }

    if (session_->shown.slider) {
        // The slider is gone once it has been closed.
        std::string title = (co_await navigationSnapshot()).title;
        require(claude_.post(shortcut::escape), actionFailed);
        co_return endSession(std::move(title));
    }

    const MenuOptions& options = session_->shown.options;
    const ClaudeMenuOption* option = optionTitle ? optionTitled(options, *optionTitle) : nullptr;
    if (!option && session_->highlight)
        option = &options[*session_->highlight];
    require(option != nullptr, actionFailed);
    co_await closingOnStop(choose(session_->control, *option));
    co_return endSession(option->title);
}

Task<ComposerMenus::Navigation> ComposerMenus::navigateComposer(std::int64_t delta) {
    co_await claude_.ensureClaudeFrontmost();
    co_await forgetClosedControl();
    require(delta != 0 && session_ && claude_.isFrontmost(), composerNavigationUnavailable);
    if (const auto slider = session_->shown.slider)
        require(co_await offMain([slider, delta] { return stepSlider(*slider, delta); }), actionFailed);
    else
        session_->highlight =
            wrappedIndex(session_->highlight.value_or(0), delta, session_->shown.options.size());
    co_return co_await navigationSnapshot();
}

Task<ComposerMenus::Navigation> ComposerMenus::cancelComposerControl() {
    co_await claude_.ensureClaudeFrontmost();
    co_await forgetClosedControl();
    if (!session_)
        co_return endSession(text::capitalized(rawValue(lastOpened_)));
    require(claude_.post(shortcut::escape), actionFailed);
    co_return endSession(session_->shown.title);
}

Task<ClaudeComposerTarget> ComposerMenus::prepareVisibleComposerTarget() {
    co_await claude_.ensureClaudeFrontmost();
    require(claude_.process().has_value(), desktopMissing);
    if (co_await claude_.closeOpenMenu())
        co_await sleepFor(composerSettlingTime);
    session_.reset();

    const auto inspection = co_await claude_.inspectVisibleComposer();
    require(inspection.has_value(), composerUnavailable);
    co_return inspection->target;
}

Task<> ComposerMenus::selectPermissionMode(std::string title) {
    co_await claude_.ensureClaudeFrontmost();
    const OpenControl menu = co_await openComposerControl(ComposerControl::permissions);
    std::exception_ptr failure = std::make_exception_ptr(ClaudeDesktopControlError(actionFailed));
    if (const ClaudeMenuOption* option = optionTitled(menu.options, title)) {
        try {
            co_await closingOnStop(choose(ComposerControl::permissions, *option));
            co_return;
        } catch (const ClaudeDesktopControlError&) {
            failure = std::current_exception();
        }
    }
    // What is still open would take the next Return.
    co_await claude_.closeOpenMenu();
    std::rethrow_exception(failure);
}

Task<> ComposerMenus::toggleFastMode() {
    co_await claude_.ensureClaudeFrontmost();
    co_await closeWhatIsOpen();
    require(claude_.post(shortcut::modelMenu), fastToggleUnavailable);
    co_await closingOnStop(sleepFor(modelMenuOpeningTime));

    const auto outcome = co_await closingOnStop(
        pollUntil(opening, [this] { return claude_.withContext(pressFastModeSwitch); }));
    if (outcome == FastModeSwitch::pressed)
        co_return;
    // What the shortcut opened would take the next Return.
    co_await claude_.closeOpenMenu();
    throw ClaudeDesktopControlError(
        outcome == FastModeSwitch::needsUsageCredits ? fastModeRequiresUsageCredits : fastToggleUnavailable);
}

Task<ComposerMenus::Navigation> ComposerMenus::openSession(std::string targetID) {
    const auto inspection = co_await claude_.inspectVisibleComposer();
    require(inspection.has_value(), composerNavigationUnavailable);
    const auto control = fromRawValue<ComposerControl>(targetID);
    require(control.has_value(), actionFailed);

    session_ = {*control, inspection->target, co_await openComposerControl(*control)};
    lastOpened_ = *control;
    const MenuOptions& options = session_->shown.options;
    if (const auto* selected = findBy(options, &ClaudeMenuOption::isSelected, true))
        session_->highlight = static_cast<std::size_t>(selected - options.data());
    co_return co_await navigationSnapshot();
}

Task<OpenControl> ComposerMenus::openComposerControl(ComposerControl control) {
    require(claude_.process().has_value(), composerNavigationUnavailable);
    co_await closeWhatIsOpen();
    const auto popup = co_await claude_.withContext([control](WindowContext& context) {
        const ComposerToolbar* toolbar = context.toolbar();
        return toolbar ? toolbar->popups.popup(control) : std::nullopt;
    });
    require(claude_.post(openingShortcut(control)), actionFailed);

    const auto scan = [control, popup](WindowContext& context) {
        return OpenControl::scan(context, control, popup);
    };
    auto shown = co_await closingOnStop(pollUntil(opening, [&] { return claude_.withContext(scan); }));
    if (!shown)
        co_await claude_.closeOpenMenu();
    require(shown.has_value(), composerNavigationUnavailable);
    co_return std::move(*shown);
}

Task<> ComposerMenus::choose(ComposerControl control, ClaudeMenuOption option) {
    const Element element = option.element;
    if (!co_await offMain([element] { return pressElementOrAncestor(element); })) {
        const auto focus = [element](ClaudeWindow& window) {
            return window.application() && focusElement(element, *window.application());
        };
        require(co_await claude_.withWindow(focus), actionFailed);
        require(claude_.post(shortcut::submit), actionFailed);
    }

    const auto isShown = [control, title = option.title](WindowContext& context) {
        const ComposerToolbar* toolbar = context.toolbar();
        return toolbar && toolbar->popups.showSelection(control, title);
    };
    require(co_await pollUntil(confirmation, [&] { return claude_.withContext(isShown); }), actionFailed);
}

template <typename T>
Task<T> ComposerMenus::closingOnStop(Task<T> step) {
    std::exception_ptr stop;
    try {
        co_return co_await step;
    } catch (const CancellationError&) {
        stop = std::current_exception();
    }
    // What the stopped action opened would take the user's next Return.
    {
        const this_task::CancellationShield shield;
        session_.reset();
        co_await claude_.closeOpenMenu();
    }
    std::rethrow_exception(stop);
}

Task<> ComposerMenus::closeWhatIsOpen() {
    session_.reset();
    if (co_await claude_.closeOpenMenu())
        co_await sleepFor(closingTime);
}

Task<> ComposerMenus::forgetClosedControl() {
    // Claude, the user or another action may have closed it meanwhile.
    if (session_ && !co_await claude_.withContext(showsOpenMenu))
        session_.reset();
}

Task<ComposerMenus::Navigation> ComposerMenus::navigationSnapshot() {
    Navigation navigation{.targetID = std::string(rawValue(session_->control)),
                          .title = session_->shown.title,
                          .isMenuOpen = true,
                          .targetCount = controlCount};
    for (const ClaudeMenuOption& option : session_->shown.options)
        navigation.optionTitles.push_back(option.title);
    if (session_->highlight) {
        navigation.title = navigation.optionTitles[*session_->highlight];
        navigation.selectedOptionIndex = static_cast<std::int64_t>(*session_->highlight);
    }
    if (const auto slider = session_->shown.slider) {
        if (const std::string value = co_await offMain([slider] { return sliderValueText(*slider); });
            !value.empty())
            navigation.title = "Effort: " + value;
    }
    co_return navigation;
}

ComposerMenus::Navigation ComposerMenus::endSession(std::string title) {
    session_.reset();
    return {.targetID = std::string(rawValue(lastOpened_)),
            .title = std::move(title),
            .targetCount = controlCount};
}

} // namespace velk::claude
