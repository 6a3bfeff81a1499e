#include "automation/scripted_paste.hpp"

#include "automation/letter_shortcut.hpp"
#include "automation/pasteboard_transaction.hpp"

namespace velk {

Task<PasteOutcome> scriptedPaste(DesktopServices desktop, std::string text, AutomationTarget target,
                                 Duration settleTime, PasteTargetCheck isTargetShown) {
    const auto turn = co_await desktop.pasteboard.takeTurn();
    const auto transaction = co_await PasteboardTransaction::begin(desktop.pasteboard);
    if (!transaction.isComplete())
        co_return PasteOutcome::copyIncomplete;
    std::int64_t changeCount = 0;
    try {
        changeCount = transaction.replaceText(text);
    } catch (const AutomationError&) {
        co_return PasteOutcome::writeFailed;
    }
    const ScopeExit giveBack([&] { transaction.restore(changeCount); });

    if (isTargetShown && !co_await isTargetShown())
        co_return PasteOutcome::targetLeft;
    // What was awaited may have come in the turn that stopped this task, which then goes on.
    this_task::throwIfCancelled();
    const auto paste = onCurrentLayout({.keyCode = key_code::v, .command = true}, desktop.input);
    if (!desktop.input.postKeyStroke(paste, target))
        co_return PasteOutcome::keyFailed;
    // Restoring early would make the target paste what the user had copied.
    const this_task::CancellationShield shield;
    co_await sleepFor(settleTime);
    co_await desktop.pasteboard.waitUntilFetched();
    co_return PasteOutcome::posted;
}

} // namespace velk
