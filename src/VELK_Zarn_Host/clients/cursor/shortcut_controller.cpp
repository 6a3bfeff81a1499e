#include "VELK_Zarn_Host/clients/cursor/shortcut_controller.hpp"

#include "VELK_Zarn_Host/clients/cursor/composer_header_index.hpp"
#include "automation/application_activator.hpp"
#include "automation/letter_shortcut.hpp"
#include "automation/scripted_paste.hpp"
#include "base/text.hpp"
#include "domain/dictation/dictation_action.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using enum ClientActionFailure;

constexpr std::string_view deepLinkHostKey = "VELKCursorDeepLinkHost";
constexpr const char* defaultDeepLinkHost = "anysphere.cursor-deeplink";

/// The digits 1 to 6, whose codes are not in order.
constexpr std::array<KeyCode, 6> taskSlotKeyCodes{0x12, 0x13, 0x14, 0x15, 0x17, 0x16};
constexpr Duration settleTime = 50ms;
constexpr int selectionChecks = 20;

void require(bool succeeded, ClientActionFailure failure, const std::string& sentence) {
    if (!succeeded)
        throw CursorIntegrationError(failure, sentence);
}

bool isTaskSlot(std::size_t slot) {
    return slot < taskSlotKeyCodes.size();
}

/// Before Cursor is brought forward for nothing.
void requireTaskSlot(std::size_t slot) {
    require(isTaskSlot(slot), targetNotFound, "That Cursor task is not in the first six task slots");
}

} // namespace

bool CursorAgentsShortcutController::postKey(const InjectedKeyStroke& stroke, ProcessID cursor) const {
    // A stopped task would otherwise press on, in the turn that ended what it awaited.
    this_task::throwIfCancelled();
    return desktop_.input.postKeyStroke(onCurrentLayout(stroke, desktop_.input),
                                        AutomationTarget::process(cursor));
}

Task<ProcessID> CursorAgentsShortcutController::activateCursor(bool requireInputControl) {
    require(!requireInputControl || desktop_.input.isTrusted(), permissionDenied,
            "Allow VELK Zarn Host to control Cursor in Accessibility settings");
    ProcessID cursor = 0;
    try {
        cursor = (co_await ApplicationActivator(desktop_.workspace).activate(cursorBundleIdentifier))
                     .processIdentifier;
    } catch (const Error& error) {
        this_task::throwIfCancelled();
        throw CursorIntegrationError(unavailable, error.what());
    }
    co_await sleepFor(settleTime);
    co_return cursor;
}

Task<bool> CursorAgentsShortcutController::showSlot(std::optional<Slot> slot, ProcessID cursor) const {
    if (!slot)
        co_return true;
    if (!isTaskSlot(*slot) || !postKey({.keyCode = taskSlotKeyCodes.at(*slot), .command = true}, cursor))
        co_return false;
    // A stop here leaves the Return, or an approval's Command-Return, unposted.
    co_await sleepFor(settleTime);
    co_return true;
}

Task<ProcessID> CursorAgentsShortcutController::activateAndShow(std::optional<Slot> slot) {
    const ProcessID cursor = co_await activateCursor(true);
    require(co_await showSlot(slot, cursor), targetNotFound, "Cursor's task shortcut could not be posted");
    co_return cursor;
}

Task<> CursorAgentsShortcutController::selectTaskSlot(Slot slot) {
    requireTaskSlot(slot);
    require(postKey({.keyCode = taskSlotKeyCodes.at(slot), .command = true}, co_await activateCursor(true)),
            internalFailure, fmt::format("Cursor's Command-{} action could not be posted", slot + 1));
}

Task<> CursorAgentsShortcutController::openTaskLink(std::string composerID) {
    const std::string link = fmt::format(
        "cursor://{}/agent?id={}", context_.info[deepLinkHostKey].string().value_or(defaultDeepLinkHost),
        text::percentEncoded(composerID));
    require(co_await desktop_.workspace.openURL(link), unavailable,
            "Cursor's exact task link could not be opened");

    const CursorIntegrationError unselected(verificationFailed, "Cursor did not select the requested task");
    const CursorComposerHeaderIndex index(CursorLocations::current(context_.paths));
    // A read waits while Cursor writes, so the reads are bounded as a whole too.
    const Instant deadline = context_.loop.now() + cursorDatabaseWaitLimit;
    for (int check = 0; check < selectionChecks; ++check) {
        co_await sleepFor(settleTime);
        if (context_.loop.now() >= deadline)
            break;
        try {
            if (co_await withTimeout(deadline - context_.loop.now(),
                                     offMain([index] { return index.selectedComposerID(); }),
                                     unselected) == composerID)
                co_return;
        } catch (const Error&) {
            // Cursor may be writing the database just now.
        }
    }
    throw unselected;
}

Task<> CursorAgentsShortcutController::openNewTask() {
    require(postKey({.keyCode = key_code::n, .command = true}, co_await activateCursor(true)),
            internalFailure, "Cursor's Command-N action could not be posted");
}

Task<> CursorAgentsShortcutController::respondToApproval(Slot slot, bool decline) {
    requireTaskSlot(slot);
    const InjectedKeyStroke answer = decline
                                         ? InjectedKeyStroke{key_code::escape}
                                         : InjectedKeyStroke{.keyCode = key_code::return_, .command = true};
    require(postKey(answer, co_await activateAndShow(slot)), internalFailure,
            fmt::format("Cursor's {} shortcut could not be posted", decline ? "decline" : "approval"));
}

Task<> CursorAgentsShortcutController::sendReturn(std::optional<Slot> slot) {
    require(postKey({key_code::return_}, co_await activateAndShow(slot)), targetNotFound,
            "Cursor's Return action could not be posted");
}

Task<ProcessID> CursorAgentsShortcutController::pasteTranscript(std::string transcript,
                                                                std::optional<Slot> slot) {
    const std::string trimmed(text::trimmed(transcript));
    if (trimmed.empty())
        throw DictationActionError(DictationActionFailure::noPendingTranscript);
    if (!desktop_.input.isTrusted())
        throw DictationActionError(DictationActionFailure::accessibilityDenied);
    const ProcessID cursor = co_await activateCursor(false);
    if (!co_await showSlot(slot, cursor))
        throw DictationActionError(DictationActionFailure::targetChanged);
    if (co_await scriptedPaste(desktop_, trimmed, AutomationTarget::process(cursor)) != PasteOutcome::posted)
        throw DictationActionError(DictationActionFailure::insertionUnverified);
    co_return cursor;
}

} // namespace velk
