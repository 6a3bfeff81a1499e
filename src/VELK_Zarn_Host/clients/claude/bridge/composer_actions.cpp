#include "VELK_Zarn_Host/clients/claude/bridge/composer_actions.hpp"

#include "VELK_Zarn_Host/clients/claude/bridge/shortcuts.hpp"
#include "VELK_Zarn_Host/clients/claude/window/open_control.hpp"
#include "automation/scripted_paste.hpp"
#include "base/text.hpp"
#include "domain/dictation/dictation_action.hpp"

namespace velk::claude {

namespace {

using enum ControlFailure;

constexpr Duration menuClosingTime = 25ms;

} // namespace

Task<ClaudeTranscriptPreparation>
ComposerActions::placeTranscript(std::string transcript, bool bringToFront,
                                 std::optional<ClaudeComposerTarget> expected) {
    if (bringToFront)
        co_await claude_.ensureClaudeFrontmost();
    else
        require(claude_.isFrontmost(), composerUnavailable);
    const auto process = claude_.process();
    require(process.has_value(), desktopMissing);
    const std::string words(text::trimmed(transcript));
    if (words.empty())
        throw DictationActionError(DictationActionFailure::noPendingTranscript);

    const auto isExpectedShown = [&]() -> Task<bool> {
        co_return claude_.isFrontmost() && !(expected && co_await showsOtherThan(*expected));
    };
    const auto outcome = co_await scriptedPaste(claude_.desktop(), words, AutomationTarget::process(*process),
                                                pasteSettleTime, isExpectedShown);
    require(outcome != PasteOutcome::targetLeft, expected ? sessionUnavailable : composerUnavailable);
    require(outcome == PasteOutcome::posted, actionFailed);
    co_return {.expectedComposerText = words, .isVerified = true};
}

Task<> ComposerActions::sendReturn() {
    require(claude_.isFrontmost() && claude_.process(), composerUnavailable);
    // Return would choose in a menu that is open, another controller's for one.
    const bool isMenuOpen = co_await claude_.withContext(showsOpenMenu);
    require(!isMenuOpen && claude_.isFrontmost(), composerUnavailable);
    require(claude_.post(shortcut::submit), actionFailed);
}

Task<std::string> ComposerActions::submitVisibleComposer(std::optional<ClaudeComposerTarget> expected) {
    co_await claude_.ensureClaudeFrontmost();
    claude_.requireControl();
    if (!expected) {
        require(claude_.post(shortcut::submit), actionFailed);
        co_return "Return sent to Claude";
    }

    require(!co_await showsOtherThan(*expected), sessionUnavailable);
    const std::string typed = co_await claude_.withContext(&WindowContext::composerText);
    require(!text::trimmed(typed).empty(), composerUnavailable);

    const auto focus = [](WindowContext& context) {
        return focusElement(context.composer(), context.application());
    };
    require(co_await claude_.withContext(focus), composerUnavailable);
    // The user may have moved on or gone on typing.
    require(!co_await showsOtherThan(*expected), composerUnavailable);
    require(co_await claude_.withContext(&WindowContext::composerText) == typed, composerUnavailable);
    require(claude_.post(shortcut::submit), composerUnavailable);
    co_return typed;
}

Task<> ComposerActions::respondToApproval(ClaudeApprovalDecision decision) {
    claude_.requireControl();
    // An open menu would take the key: Escape would only close it.
    if (co_await claude_.closeOpenMenu())
        co_await sleepFor(menuClosingTime);
    const bool approves = decision == ClaudeApprovalDecision::approve;
    require(claude_.post(approves ? shortcut::approve : shortcut::escape), actionFailed);
}

Task<bool> ComposerActions::showsOtherThan(ClaudeComposerTarget expected) {
    const auto inspection = co_await claude_.inspectVisibleComposer();
    co_return inspection && inspection->target != expected;
}

} // namespace velk::claude
