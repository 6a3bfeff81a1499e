#pragma once

#include "base/describe.hpp"
#include "base/geometry.hpp"
#include "base/task.hpp"
#include "base/utility.hpp"
#include "platform/process_id.hpp"

namespace velk {

/// A Mac virtual key code, on every platform: controllers and adapters send these.
using KeyCode = std::uint16_t;

namespace key_code {
inline constexpr KeyCode v = 9;
inline constexpr KeyCode n = 45;
inline constexpr KeyCode return_ = 36;
inline constexpr KeyCode tab = 48;
inline constexpr KeyCode space = 49;
inline constexpr KeyCode delete_ = 51;
inline constexpr KeyCode escape = 53;
inline constexpr KeyCode leftArrow = 123;
inline constexpr KeyCode rightArrow = 124;
inline constexpr KeyCode downArrow = 125;
inline constexpr KeyCode upArrow = 126;
} // namespace key_code

struct KeyModifiers {
    bool command = false;
    bool control = false;
    bool option = false;
    bool shift = false;
    friend bool operator==(KeyModifiers, KeyModifiers) = default;
};

struct InjectedKeyStroke {
    KeyCode keyCode = 0;
    bool command = false;
    bool control = false;
    bool option = false;
    bool shift = false;
    VELK_RECORD(InjectedKeyStroke, keyCode, command, control, option, shift);

    KeyModifiers modifiers() const { return {command, control, option, shift}; }
};

/// Where an event goes: to one process only, or wherever the user's own input would.
struct AutomationTarget {
    std::optional<ProcessID> processIdentifier;

    static AutomationTarget process(ProcessID identifier) { return {identifier}; }
    static AutomationTarget global() { return {}; }

    friend bool operator==(const AutomationTarget&, const AutomationTarget&) = default;
};

/// The raw values are the desktop's own.
enum class InjectedScrollPhase { began = 1, changed = 2, ended = 4, cancelled = 8 };
VELK_INTEGER_CASES(InjectedScrollPhase, began, changed, ended, cancelled);
enum class InjectedScrollMomentumPhase { began = 1, changed = 2, ended = 3 };
VELK_INTEGER_CASES(InjectedScrollMomentumPhase, began, changed, ended);

/// In pixels. Positive amounts scroll up and to the left.
struct InjectedScroll {
    std::int32_t horizontal = 0;
    std::int32_t vertical = 0;
    bool continuous = false;
    std::optional<InjectedScrollPhase> phase;
    std::optional<InjectedScrollMomentumPhase> momentumPhase;
    friend bool operator==(const InjectedScroll&, const InjectedScroll&) = default;
};

/// Text that did not all go out. The sentence names the first character that was not typed.
class TypingError : public Error {
public:
    explicit TypingError(const std::string& character)
        : Error(character.empty() ? "There is no text to type"
                                  : "The character \u201C" + character + "\u201D could not be typed") {}
};

/// The synthetic keyboard and pointer. Every operation answers whether its events were posted, and checks no
/// permission. An event aimed at a process never reaches another one. Main thread.
class InputDevice : Pinned {
public:
    virtual ~InputDevice() = default;

    /// Whether the host may post events at all.
    virtual bool isTrusted() = 0;

    /// Down, then up.
    virtual bool postKeyStroke(const InjectedKeyStroke& stroke, AutomationTarget target) = 0;
    virtual bool postKeyEvent(const InjectedKeyStroke& stroke, bool down, bool autorepeat,
                              AutomationTarget target) = 0;
    /// Types any text, whatever the keyboard layout. It takes its place among the keys at once, and the task
    /// ends when all of it is posted, which may take a while; it throws `TypingError` at the first character
    /// that was not, and for an empty text. Cancelling or destroying the task drops what is not typed yet.
    virtual Task<> postUnicodeText(std::string_view text, KeyModifiers modifiers,
                                   AutomationTarget target) = 0;
    /// The stroke that types exactly one character on the current layout. `option` and `shift`, when given,
    /// replace what the layout asks for.
    virtual std::optional<InjectedKeyStroke> keyStrokeForCharacter(std::string_view character, bool command,
                                                                   bool control, std::optional<bool> option,
                                                                   std::optional<bool> shift) = 0;
    /// Takes a Mac auxiliary key type, such as 0 for louder or 16 for play.
    virtual bool postSystemMediaKey(std::int32_t keyType) = 0;

    virtual std::optional<Point> currentPointerLocation() = 0;
    virtual bool postPointerMove(Point location, AutomationTarget target) = 0;
    /// Button 1 is the secondary button, and any other number the primary one.
    virtual bool postMouseButton(bool down, std::uint32_t button, Point location,
                                 AutomationTarget target) = 0;
    virtual bool postScrollEvent(const InjectedScroll& scroll, AutomationTarget target) = 0;
};

} // namespace velk
