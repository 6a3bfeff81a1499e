#include "platform/linux/desktop/x11_input_device.hpp"

#include "base/composed_text.hpp"
#include "base/text.hpp"
#include "platform/linux/desktop/key_tables.hpp"
#include "platform/linux/desktop/x11_aim.hpp"

#include <xcb/xtest.h>

namespace velk {
namespace {

enum Button : std::uint8_t { primary = 1, secondary = 3, wheelUp, wheelDown, wheelLeft, wheelRight };

constexpr Duration typingRetryInterval = 50ms;
/// XTest can only turn a wheel by whole notches.
constexpr std::int64_t pixelsPerNotch = 40;
constexpr std::int64_t maximumNotches = 100;

std::int16_t pixel(double coordinate) {
    return saturatingCast<std::int16_t>(std::round(coordinate));
}

bool isFinite(Point point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

/// A gesture's small steps add up, while a lone event always does something.
std::int64_t notchesFor(std::int32_t pixels, bool continuous, std::int64_t& unscrolled) {
    if (!continuous && std::abs(std::int64_t{pixels}) < pixelsPerNotch)
        return std::clamp(pixels, -1, 1);
    const std::int64_t total = pixels + (continuous ? unscrolled : 0);
    unscrolled = continuous ? total % pixelsPerNotch : 0;
    return total / pixelsPerNotch;
}

} // namespace

/// Withdraws a text when its waiter goes, whether or not the wait ever started.
class X11InputDevice::Withdrawal {
public:
    Withdrawal(X11InputDevice& device, std::uint64_t number) : device_(&device), number_(number) {}
    Withdrawal(Withdrawal&& other) noexcept
        : device_(std::exchange(other.device_, nullptr)), number_(other.number_) {}
    Withdrawal& operator=(Withdrawal&&) = delete;
    ~Withdrawal() { now(); }

    void now() const {
        if (device_)
            device_->withdraw(number_);
    }

private:
    X11InputDevice* device_;
    std::uint64_t number_;
};

X11InputDevice::X11InputDevice(EventLoop& loop) : loop_(loop), x11_(loop), keyboard_(x11_, lender_, loop) {
    events_ = x11_.events().subscribe([this](const xcb_generic_event_t& event) {
        const auto* change = eventAs<xcb_property_notify_event_t>(event, XCB_PROPERTY_NOTIFY);
        if (change && change->atom == x11_.atom(X11Lender::heldButtonsProperty))
            deathWatch_.look();
    });
    x11_.selectEvents(x11_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    deathWatch_.look();
}

X11InputDevice::~X11InputDevice() {
    while (!heldButtons_.empty())
        setButton(*heldButtons_.begin(), false);
    recordHeldButtons();
    x11_.flush();
}

void X11InputDevice::releaseButtonsOfTheDead() {
    std::vector<X11Lender::Record> alive;
    const auto dead = lender_.takeRecordsOfTheDead(X11Lender::heldButtonsProperty, &alive);
    if (dead.empty() || !isTrusted())
        return;
    const auto pointer = x11_.reply(xcb_query_pointer_reply, xcb_query_pointer(x11_, x11_.root()));
    const auto isHeldByTheLiving = [&](std::uint32_t button) {
        return std::ranges::any_of(alive,
                                   [&](const auto& record) { return contains(record.numbers, button); });
    };
    for (const X11Lender::Record& record : dead) {
        for (const std::uint32_t button : record.numbers) {
            // Unless another host holds it now, or the user has let it go.
            const bool isDown = pointer && (button == primary || button == secondary) &&
                                (pointer->mask & (XCB_BUTTON_MASK_1 << (button - 1))) != 0;
            if (isDown && !isHeldByTheLiving(button))
                xcb_test_fake_input(x11_, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button),
                                    XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
    }
    x11_.flush();
}

void X11InputDevice::recordHeldButtons() {
    std::vector<std::uint32_t> held;
    for (const std::uint8_t button : {primary, secondary}) {
        if (heldButtons_.contains(button))
            held.push_back(button);
    }
    if (held != recordedButtons_)
        lender_.record(X11Lender::heldButtonsProperty, recordedButtons_ = held);
}

bool X11InputDevice::isTrusted() {
    return x11_.has(xcb_test_id);
}

bool X11InputDevice::postKeyStroke(const InjectedKeyStroke& stroke, AutomationTarget target) {
    const auto positions = keyPositions();
    const KeyPosition* position = findBy(positions, &KeyPosition::mac, stroke.keyCode);
    return position && post({target, stroke.modifiers(), position->x11});
}

bool X11InputDevice::postKeyEvent(const InjectedKeyStroke& stroke, bool down, bool, AutomationTarget target) {
    // The server repeats a held key by itself, on top of the caller's repeats and into whichever window gets
    // the focus next. So each press is a whole stroke, which leaves nothing to release.
    return down ? postKeyStroke(stroke, target) : isTrusted();
}

Task<> X11InputDevice::postUnicodeText(std::string_view text, KeyModifiers modifiers,
                                       AutomationTarget target) {
    std::u32string scalars = text::scalars(text::replacing(text, "\r\n", "\n"));
    const Promise<> done;
    if (scalars.empty() || !isTrusted()) {
        done.reject(TypingError(text::fromScalars(scalars.substr(0, 1))));
        return done.wait();
    }
    // Queued now, so that the keys posted after it wait for it.
    const std::uint64_t number = ++textsPosted_;
    const std::u32string first = scalars.substr(0, 1);
    if (backlog_.push({target, modifiers, std::nullopt, std::move(scalars), done, number}) !=
        QueuePush::taken) {
        done.reject(TypingError(text::fromScalars(first)));
        return done.wait();
    }
    if (backlog_.size() == 1)
        typeBacklog();
    return awaitTyping(Withdrawal(*this, number), done);
}

Task<> X11InputDevice::awaitTyping(Withdrawal withdrawal, Promise<> done) {
    const std::stop_callback onCancel(this_task::stopToken(), [&] { withdrawal.now(); });
    co_await done.wait();
}

void X11InputDevice::withdraw(std::uint64_t number) {
    // The keys behind it go out in their turn, which the timer still brings.
    if (backlog_.eraseIf([&](const Typing& typing) { return typing.number == number; }) > 0 &&
        backlog_.empty())
        resumeTyping_ = {};
}

std::optional<InjectedKeyStroke> X11InputDevice::keyStrokeForCharacter(std::string_view character,
                                                                       bool command, bool control,
                                                                       std::optional<bool> option,
                                                                       std::optional<bool> shift) {
    const std::u32string scalars = text::scalars(text::composed(character));
    const auto layout = scalars.size() == 1 && scalars[0] != 0 ? KeyboardLayout::current(x11_) : std::nullopt;
    if (!layout)
        return std::nullopt;
    // Option is Alt here, which types no characters.
    for (const bool needsShift : {false, true}) {
        for (const KeyPosition& key : keyPositions()) {
            const xkb_keysym_t symbol = layout->symbol({key.x11, needsShift});
            const bool isOnKeypad = symbol >= XKB_KEY_KP_Space && symbol <= XKB_KEY_KP_Equal;
            if (!isOnKeypad && xkb_keysym_to_utf32(symbol) == scalars[0])
                return InjectedKeyStroke{key.mac, command, control, option.value_or(false),
                                         shift.value_or(needsShift)};
        }
    }
    return std::nullopt;
}

bool X11InputDevice::postSystemMediaKey(std::int32_t keyType) {
    const auto key = mediaKeyPosition(keyType);
    return key && post({.key = key});
}

std::optional<Point> X11InputDevice::currentPointerLocation() {
    const auto pointer = x11_.reply(xcb_query_pointer_reply, xcb_query_pointer(x11_, x11_.root()));
    if (!pointer)
        return std::nullopt;
    const auto refined = [](std::int16_t reported, double posted) {
        return pixel(posted) == reported ? posted : reported;
    };
    return Point{refined(pointer->root_x, lastLocation_.x), refined(pointer->root_y, lastLocation_.y)};
}

bool X11InputDevice::postPointerMove(Point location, AutomationTarget target) {
    X11Aim aim(x11_, target);
    if (!isTrusted() || !isFinite(location) || !aim.isUnder(pixel(location.x), pixel(location.y)))
        return false;
    moveTo(location);
    return true;
}

bool X11InputDevice::postMouseButton(bool down, std::uint32_t button, Point location,
                                     AutomationTarget target) {
    const std::uint8_t number = button == 1 ? secondary : primary;
    // A release goes to whoever got the press, and must never be held back.
    const bool isRelease = !down && heldButtons_.contains(number);
    X11Aim aim(x11_, target);
    const bool canMove =
        isTrusted() && isFinite(location) && aim.isUnder(pixel(location.x), pixel(location.y));
    if (canMove)
        moveTo(location);
    if (down && canMove) {
        heldButtons_.insert(number);
        recordHeldButtons();
    }
    if (canMove || isRelease)
        setButton(number, down);
    if (isRelease)
        recordHeldButtons();
    // A press would otherwise wait for the next request that asks for a reply.
    x11_.flush();
    return canMove || isRelease;
}

bool X11InputDevice::postScrollEvent(const InjectedScroll& scroll, AutomationTarget target) {
    X11Aim aim(x11_, target);
    const auto pointer = currentPointerLocation();
    if (!isTrusted() || !pointer || !aim.isUnder(pixel(pointer->x), pixel(pointer->y)))
        return false;
    if (scroll.phase == InjectedScrollPhase::began)
        unscrolledHorizontal_ = unscrolledVertical_ = 0;
    turnWheel(notchesFor(scroll.vertical, scroll.continuous, unscrolledVertical_), wheelUp, wheelDown);
    turnWheel(notchesFor(scroll.horizontal, scroll.continuous, unscrolledHorizontal_), wheelLeft, wheelRight);
    return true;
}

bool X11InputDevice::post(Typing typing) {
    if (!isTrusted())
        return false;
    // A key behind a text that waits for spare keys goes out after it, in the order the user typed. Whether
    // one application will have the focus by then cannot be known now, so such a key is refused.
    if (!backlog_.empty())
        return !typing.target.processIdentifier && backlog_.push(std::move(typing)) == QueuePush::taken;
    return type(typing);
}

std::size_t X11InputDevice::measure(const Typing& typing) {
    return sizeof(Typing) + typing.text.size() * sizeof(char32_t);
}

void X11InputDevice::typeBacklog() {
    for (std::size_t typed = 0; !backlog_.empty(); ++typed) {
        if (typed == backlogSlice) {
            resumeTyping_ = loop_.after(Duration::zero(), [this] { typeBacklog(); });
            return;
        }
        bool wasTyped = false;
        backlog_.updateFront([&](Typing& typing) { wasTyped = type(typing); });
        if (wasTyped && !backlog_.front().text.empty()) {
            resumeTyping_ = loop_.after(typingRetryInterval, [this] { typeBacklog(); });
            return;
        }
        const Typing typing = backlog_.pop();
        if (typing.done && wasTyped)
            typing.done->resolve();
        else if (typing.done)
            typing.done->reject(TypingError(text::fromScalars(typing.text.substr(0, 1))));
    }
}

bool X11InputDevice::type(Typing& typing) {
    X11Aim aim(x11_, typing.target);
    if (!aim.takeKeyboard())
        return false;
    if (typing.key)
        keyboard_.tap(*typing.key, typing.modifiers);
    else if (!keyboard_.type(typing.text, typing.modifiers))
        return false;
    return x11_.sync();
}

void X11InputDevice::moveTo(Point location) {
    lastLocation_ = location;
    xcb_test_fake_input(x11_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x11_.root(), pixel(location.x),
                        pixel(location.y), 0);
}

void X11InputDevice::setButton(std::uint8_t button, bool down) {
    if (down)
        heldButtons_.insert(button);
    else
        heldButtons_.erase(button);
    xcb_test_fake_input(x11_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

void X11InputDevice::turnWheel(std::int64_t notches, std::uint8_t forwardButton,
                               std::uint8_t backwardButton) {
    for (std::int64_t left = std::min(std::abs(notches), maximumNotches); left > 0; --left) {
        for (const bool down : {true, false})
            setButton(notches > 0 ? forwardButton : backwardButton, down);
    }
}

} // namespace velk
