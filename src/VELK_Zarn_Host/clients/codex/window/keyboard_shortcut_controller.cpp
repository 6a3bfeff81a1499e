#include "VELK_Zarn_Host/clients/codex/window/keyboard_shortcut_controller.hpp"

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "VELK_Zarn_Host/clients/codex/window/accelerator.hpp"
#include "base/promise.hpp"

#include <sys/stat.h>

namespace velk {
namespace {

using Failure = CodexKeyboardShortcutFailure;

constexpr std::string_view installedAtKey = "codex.realtimeVoiceBindingInstalledAt";
constexpr Duration launchTimeout = 10s;
constexpr Duration launchSettleTime = 250ms;
constexpr Duration activationSettleTime = 50ms;

/// The digits 1 to 9.
constexpr auto slotKeyCodes = std::to_array<KeyCode>({18, 19, 20, 21, 23, 22, 26, 28, 25});

const std::map<std::string, std::vector<std::string>> registrationCandidates{
    {"composer.togglePlanMode", {"CmdOrCtrl+Alt+Shift+P", "CmdOrCtrl+Alt+Shift+L", "CmdOrCtrl+Alt+Shift+K"}},
    {"navigateBack", {"Ctrl+Alt+Shift+Left"}},
    {"navigateForward", {"Ctrl+Alt+Shift+Right"}},
    {"realtimeVoice", {"Ctrl+Command+Alt+Shift+V", "Ctrl+Command+Alt+Shift+R", "Ctrl+Command+Alt+Shift+M"}}};

std::optional<Date> modificationDate(const Path& file) {
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return Date{} + std::chrono::seconds(status.st_mtim.tv_sec) +
           std::chrono::nanoseconds(status.st_mtim.tv_nsec);
}

/// A write is begun again from the file while Codex or another program changes it; a few times, not for
/// ever.
constexpr int maximumKeymapWrites = 10;

CodexKeymap readOrEmpty(const Path& file) {
    try {
        return CodexKeymap::read(file);
    } catch (const CodexKeyboardShortcutError&) {
        return {};
    }
}

} // namespace

CodexKeyboardShortcutController::Installation
CodexKeyboardShortcutController::ensureRealtimeVoiceBinding(bool reclaims) {
    Installation installation;
    for (int write = 0;; ++write) {
        if (write == maximumKeymapWrites)
            throw FileError("replace", keymapURL_, std::errc::device_or_resource_busy);
        CodexKeymap keymap = CodexKeymap::read(keymapURL_);
        installation = {};
        for (const auto& [command, candidates] : registrationCandidates) {
            if (reclaims && !anyUsable(keymap.accelerators(command)))
                keymap.remove(command);
            if (keymap.mentions(command) || anyUsable(keymap.accelerators(command)))
                continue;
            const auto accelerator = firstAvailable(candidates, keymap);
            if (accelerator)
                keymap.add({command, accelerator});
            (accelerator ? installation.installed : installation.unavailable).insert(command);
        }
        if (installation.installed.empty()) {
            // A host killed while it wrote may have left its temporary beside a keymap that is whole.
            removeAbandonedTemporariesBeside(keymapURL_);
            break;
        }
        if (keymap.write(keymapURL_))
            break;
    }
    if (contains(installation.installed, voiceCommand) && currentCodexApplication(desktop_.workspace))
        registrationDefaults_.set(installedAtKey, clock_.date());
    return installation;
}

CodexKeyboardShortcutController::Status CodexKeyboardShortcutController::realtimeVoiceShortcutStatus() {
    if (const FileStamp stamp(keymapURL_);
        !statusBindings_ || !stamp.isUnchangedSince(statusBindings_->stamp)) {
        const CodexKeymap keymap = readOrEmpty(keymapURL_);
        statusBindings_ = ReadBindings{stamp, {}};
        for (const auto& [command, candidates] : registrationCandidates)
            statusBindings_->accelerators[command] = keymap.accelerators(command);
    }
    // The layout may have changed meanwhile, and what can be typed with it.
    Status status{.needsRestart = needsRestart()};
    for (const auto& [command, accelerators] : statusBindings_->accelerators)
        (anyUsable(accelerators) ? status.usable : status.unusable).insert(command);
    return status;
}

Task<std::string> CodexKeyboardShortcutController::toggleRealtimeVoice() {
    requireTrust();
    if (!contains(ensureRealtimeVoiceBinding(false).installed, voiceCommand))
        registrationDefaults_.remove(installedAtKey);
    const Shortcut shortcut = shortcutFor(voiceCommand);
    if (needsRestart())
        throw CodexKeyboardShortcutError(Failure::restartRequired);

    if (!currentCodexApplication(desktop_.workspace)) {
        co_await withTimeout(launchTimeout, launchChatGPT(),
                             CodexKeyboardShortcutError(Failure::appLaunchTimedOut));
        co_await sleepFor(launchSettleTime);
    }
    post(shortcut.stroke, AutomationTarget::global());
    co_return shortcut.accelerator;
}

std::string CodexKeyboardShortcutController::postCommandShortcut(std::string_view command) {
    requireTrust();
    const ProcessID process = requireRunning();
    const Shortcut shortcut = shortcutFor(command);
    post(shortcut.stroke, AutomationTarget::process(process));
    return shortcut.accelerator;
}

Task<> CodexKeyboardShortcutController::activateSlot(std::int64_t slotIndex) {
    requireTrust();
    if (slotIndex < 0 || slotIndex >= std::ssize(slotKeyCodes))
        throw CodexKeyboardShortcutError(Failure::commandUnavailable);
    const ProcessID process = requireRunning();
    desktop_.workspace.activate(process);
    co_await sleepFor(activationSettleTime);
    post({.keyCode = slotKeyCodes[static_cast<std::size_t>(slotIndex)], .command = true},
         AutomationTarget::process(process));
}

void CodexKeyboardShortcutController::postApprovalShortcut(CodexApprovalDecision decision) {
    constexpr InjectedKeyStroke approve{.keyCode = key_code::return_, .command = true};
    constexpr InjectedKeyStroke decline{.keyCode = key_code::escape};
    requireTrust();
    post(decision == CodexApprovalDecision::approve ? approve : decline,
         AutomationTarget::process(requireRunning()));
}

bool CodexKeyboardShortcutController::isUsable(std::string_view accelerator) const {
    return acceleratorIsUsable_ ? acceleratorIsUsable_(accelerator)
                                : parseAccelerator(accelerator, desktop_.input).has_value();
}

bool CodexKeyboardShortcutController::anyUsable(const std::vector<std::string>& accelerators) const {
    return std::ranges::any_of(accelerators, [this](const std::string& one) { return isUsable(one); });
}

std::optional<CodexKeyboardShortcutController::Shortcut>
CodexKeyboardShortcutController::firstTypable(const std::vector<std::string>& accelerators) const {
    // The check only chooses what to install: a binding that is there is posted whenever it can be typed.
    for (const std::string& accelerator : accelerators) {
        if (const auto stroke = parseAccelerator(accelerator, desktop_.input))
            return Shortcut{accelerator, *stroke};
    }
    return std::nullopt;
}

std::optional<std::string>
CodexKeyboardShortcutController::firstAvailable(const std::vector<std::string>& candidates,
                                                const CodexKeymap& keymap) const {
    std::set<std::string> taken;
    for (const std::string& accelerator : keymap.takenAccelerators())
        taken.insert(canonicalAccelerator(accelerator, desktop_.input));
    for (const std::string& candidate : candidates) {
        if (isUsable(candidate) && !taken.contains(canonicalAccelerator(candidate, desktop_.input)))
            return candidate;
    }
    return std::nullopt;
}

CodexKeyboardShortcutController::Shortcut
CodexKeyboardShortcutController::shortcutFor(std::string_view command) const {
    const auto accelerators = CodexKeymap::read(keymapURL_).accelerators(command);
    if (const auto shortcut = firstTypable(accelerators))
        return *shortcut;
    throw CodexKeyboardShortcutError(accelerators.empty() ? Failure::commandUnavailable
                                                          : Failure::invalidAccelerator);
}

/// Codex reads its keymap when it starts, so it misses a voice binding that was installed while it ran.
bool CodexKeyboardShortcutController::needsRestart() {
    const auto installedAt = registrationDefaults_.get<Date>(installedAtKey);
    const auto application = installedAt ? currentCodexApplication(desktop_.workspace) : std::nullopt;
    if (!application)
        return false;
    const auto launchedAt = desktop_.workspace.launchDate(application->processIdentifier);
    if (!launchedAt ||
        *launchedAt < std::min(*installedAt, modificationDate(keymapURL_).value_or(*installedAt)))
        return true;
    registrationDefaults_.remove(installedAtKey);
    return false;
}

Task<> CodexKeyboardShortcutController::launchChatGPT() {
    co_await desktop_.workspace.installedApplicationsRead();
    const auto installed = desktop_.workspace.installedApplication(codexBundleIdentifier);
    if (!installed)
        throw CodexKeyboardShortcutError(Failure::appUnavailable);
    const RunningApplication application = co_await desktop_.workspace.launch(*installed);
    desktop_.workspace.activate(application.processIdentifier);
}

void CodexKeyboardShortcutController::requireTrust() const {
    if (!desktop_.input.isTrusted())
        throw CodexKeyboardShortcutError(Failure::accessibilityDenied);
}

ProcessID CodexKeyboardShortcutController::requireRunning() const {
    const auto application = currentCodexApplication(desktop_.workspace);
    if (!application)
        throw CodexKeyboardShortcutError(Failure::appUnavailable);
    return application->processIdentifier;
}

void CodexKeyboardShortcutController::post(const InjectedKeyStroke& stroke, AutomationTarget target) const {
    if (!desktop_.input.postKeyStroke(stroke, target))
        throw CodexKeyboardShortcutError(Failure::eventCreationFailed);
}

} // namespace velk
