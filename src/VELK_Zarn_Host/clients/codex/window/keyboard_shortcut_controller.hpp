#pragma once

#include "VELK_Zarn_Host/clients/codex/window/keymap.hpp"
#include "base/file_stamp.hpp"
#include "domain/agent/codex_action.hpp"
#include "platform/desktop_services.hpp"
#include "platform/user_defaults.hpp"

namespace velk {

/// Presses Codex's keyboard shortcuts, and adds to its keymap those that it lacks. Throws
/// `CodexKeyboardShortcutError`, or `FileError` when the keymap cannot be written.
class CodexKeyboardShortcutController {
public:
    using Commands = std::set<std::string>;

    static constexpr std::string_view voiceCommand = "realtimeVoice";

    struct Installation {
        Commands installed;
        /// Every accelerator that the host would use is taken or cannot be typed.
        Commands unavailable;
    };
    struct Status {
        Commands usable;
        Commands unusable;
        bool needsRestart = false;
        bool operator==(const Status&) const = default;
    };

    /// Whether the host can post an accelerator.
    using AcceleratorCheck = std::function<bool(std::string_view accelerator)>;

    /// Without a check, an accelerator is usable when it can be typed on the current layout.
    CodexKeyboardShortcutController(const Path& configurationFolder, UserDefaults& defaults,
                                    const Clock& clock, DesktopServices desktop,
                                    AcceleratorCheck acceleratorIsUsable = {})
        : keymapURL_(configurationFolder / "keybindings.json"),
          registrationDefaults_(defaults),
          clock_(clock),
          desktop_(desktop),
          acceleratorIsUsable_(std::move(acceleratorIsUsable)) {}

    /// With `reclaims`, it also replaces the bindings that the user removed or that cannot be typed.
    Installation ensureRealtimeVoiceBinding(bool reclaims);
    /// Never throws. Reads the keymap again only once it may have changed: the window asks every second, and
    /// a keymap may be megabytes.
    Status realtimeVoiceShortcutStatus();

    // These two return the accelerator that they pressed.
    /// Starts Codex if need be. The shortcut is a global one.
    Task<std::string> toggleRealtimeVoice();
    std::string postCommandShortcut(std::string_view command);

    /// Brings Codex to the front and presses Command with the digit of that sidebar row.
    Task<> activateSlot(std::int64_t slotIndex);
    void postApprovalShortcut(CodexApprovalDecision decision);

private:
    struct Shortcut {
        std::string accelerator;
        InjectedKeyStroke stroke;
    };

    bool isUsable(std::string_view accelerator) const;
    bool anyUsable(const std::vector<std::string>& accelerators) const;
    std::optional<Shortcut> firstTypable(const std::vector<std::string>& accelerators) const;
    std::optional<std::string> firstAvailable(const std::vector<std::string>& candidates,
                                              const CodexKeymap& keymap) const;
    Shortcut shortcutFor(std::string_view command) const;
    bool needsRestart();
    Task<> launchChatGPT();
    void requireTrust() const;
    ProcessID requireRunning() const;
    void post(const InjectedKeyStroke& stroke, AutomationTarget target) const;

    /// The bindings of the commands that the host registers, as the keymap last read for a status had them.
    struct ReadBindings {
        FileStamp stamp;
        std::map<std::string, std::vector<std::string>, std::less<>> accelerators;
    };

    Path keymapURL_;
    std::optional<ReadBindings> statusBindings_;
    UserDefaults& registrationDefaults_;
    const Clock& clock_;
    DesktopServices desktop_;
    AcceleratorCheck acceleratorIsUsable_;
};

} // namespace velk
