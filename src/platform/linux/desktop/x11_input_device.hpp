#pragma once

#include "base/bounded_queue.hpp"
#include "base/promise.hpp"
#include "platform/linux/desktop/x11_keyboard.hpp"

#include <set>

namespace velk {

/// Input through XTest.
class X11InputDevice final : public InputDevice {
public:
    /// What may wait behind a text that has run out of spare keys; past it, a key or text is refused. Each
    /// keyboard session has one text here at a time and keeps its own keys until that text is typed, so
    /// this is far more than people type ahead.
    static constexpr QueueBounds backlogBounds{.count = 256, .bytes = 1 << 20};
    /// Of the keys that waited, those typed in one turn of the loop, so that other work gets its turn.
    static constexpr std::size_t backlogSlice = 16;

    /// Takes back what every host which has since died left on this display: lent keys, held buttons.
    explicit X11InputDevice(EventLoop& loop);
    ~X11InputDevice() override;

    bool isTrusted() override;

    bool postKeyStroke(const InjectedKeyStroke& stroke, AutomationTarget target) override;
    bool postKeyEvent(const InjectedKeyStroke& stroke, bool down, bool autorepeat,
                      AutomationTarget target) override;
    Task<> postUnicodeText(std::string_view text, KeyModifiers modifiers, AutomationTarget target) override;
    std::optional<InjectedKeyStroke> keyStrokeForCharacter(std::string_view character, bool command,
                                                           bool control, std::optional<bool> option,
                                                           std::optional<bool> shift) override;
    bool postSystemMediaKey(std::int32_t keyType) override;

    std::optional<Point> currentPointerLocation() override;
    bool postPointerMove(Point location, AutomationTarget target) override;
    bool postMouseButton(bool down, std::uint32_t button, Point location, AutomationTarget target) override;
    bool postScrollEvent(const InjectedScroll& scroll, AutomationTarget target) override;

private:
    /// One key, or what is left of a text.
    struct Typing {
        AutomationTarget target;
        KeyModifiers modifiers;
        std::optional<xcb_keycode_t> key;
        std::u32string text;
        /// A text's, settled once it is all posted or has stopped.
        std::optional<Promise<>> done;
        /// A text's, to withdraw it by.
        std::uint64_t number = 0;
    };

    class Withdrawal;

    bool post(Typing typing);
    /// Ends when the text is typed. Cancelled or destroyed first, it withdraws what is left of it.
    static Task<> awaitTyping(Withdrawal withdrawal, Promise<> done);
    void withdraw(std::uint64_t number);
    void typeBacklog();
    bool type(Typing& typing);
    void moveTo(Point location);
    void setButton(std::uint8_t button, bool down);
    /// Before a press and after a release, so that a kill never leaves a held button unrecorded.
    void recordHeldButtons();
    void releaseButtonsOfTheDead();
    void turnWheel(std::int64_t notches, std::uint8_t forwardButton, std::uint8_t backwardButton);

    EventLoop& loop_;
    X11Connection x11_;
    X11Lender lender_{x11_};
    X11Keyboard keyboard_;
    static std::size_t measure(const Typing& typing);

    /// A text that has run out of spare keys, and all that was posted after it.
    BoundedQueue<Typing> backlog_{backlogBounds, &X11InputDevice::measure};
    std::uint64_t textsPosted_ = 0;
    Timer resumeTyping_;
    /// With the fraction of a pixel that the server drops, without which slow movement would be lost.
    Point lastLocation_;
    std::set<std::uint8_t> heldButtons_;
    /// The primary and secondary ones, as the record on the display has them.
    std::vector<std::uint32_t> recordedButtons_;
    std::int64_t unscrolledHorizontal_ = 0;
    std::int64_t unscrolledVertical_ = 0;
    X11DeathWatch deathWatch_{loop_, lender_, X11Lender::heldButtonsProperty,
                              [this] { releaseButtonsOfTheDead(); }};
    Subscription events_;
};

} // namespace velk
