#include "platform/linux/desktop/x11_keyboard.hpp"

#include "platform/linux/desktop/key_tables.hpp"

#include <xcb/xtest.h>

// The header names a field with a C++ keyword.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#pragma clang diagnostic pop

namespace velk {
namespace {

/// An application looks a key up when it gets round to the event, so a spare key keeps its meaning this long.
constexpr Duration shortestLoan = 300ms;

xkb_keysym_t symbolFor(char32_t scalar) {
    return scalar == U'\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(scalar);
}

std::vector<xcb_keycode_t> modifierKeys(KeyModifiers held, const KeyboardLayout& layout) {
    const std::pair<bool, xkb_keysym_t> modifiers[] = {
        {held.command || held.control, XKB_KEY_Control_L},
        {held.command && held.control, XKB_KEY_Super_L},
        {held.option, XKB_KEY_Alt_L},
        {held.shift, XKB_KEY_Shift_L},
    };
    std::vector<xcb_keycode_t> keys;
    for (const auto& [isHeld, symbol] : modifiers) {
        if (const auto key = isHeld ? layout.keyFor(symbol) : std::nullopt)
            keys.push_back(key->code);
    }
    return keys;
}

} // namespace

X11Keyboard::X11Keyboard(X11Connection& x11, X11Lender& lender, EventLoop& loop)
    : x11_(x11), lender_(lender), loop_(loop) {
    reclaimEarlierLoans();
}

X11Keyboard::~X11Keyboard() {
    const auto layout = loans_.empty() ? std::nullopt : KeyboardLayout::current(x11_);
    for (const auto& [key, loan] : loans_) {
        if (layout && loan.symbol != XKB_KEY_NoSymbol && layout->symbol({key}) == loan.symbol)
            bind(key, XKB_KEY_NoSymbol);
    }
    if (hasRecorded_)
        lender_.record(X11Lender::loansProperty, {});
    x11_.flush();
}

void X11Keyboard::reclaimEarlierLoans() {
    const auto records = lender_.takeRecordsOfTheDead(X11Lender::loansProperty);
    const auto layout = records.empty() ? std::nullopt : KeyboardLayout::current(x11_);
    for (const X11Lender::Record& record : records) {
        for (std::size_t index = 0; layout && index + 1 < record.numbers.size(); index += 2) {
            const auto key = static_cast<xcb_keycode_t>(record.numbers[index]);
            // Unless the user has bound it to something else since.
            if (record.numbers[index] <= 0xFF && layout->symbol({key}) == record.numbers[index + 1])
                bind(key, XKB_KEY_NoSymbol);
        }
    }
    x11_.flush();
}

void X11Keyboard::recordLoans(xcb_keycode_t changed, xkb_keysym_t symbol) {
    std::vector<std::uint32_t> record;
    for (const auto& [key, loan] : loans_) {
        const xkb_keysym_t bound = key == changed ? symbol : loan.symbol;
        if (bound != XKB_KEY_NoSymbol)
            record.insert(record.end(), {key, bound});
    }
    lender_.record(X11Lender::loansProperty, record);
    hasRecorded_ = true;
}

void X11Keyboard::tap(xcb_keycode_t key, KeyModifiers modifiers) {
    tap(key, modifiers, modifiers == KeyModifiers{} ? std::nullopt : KeyboardLayout::current(x11_));
}

bool X11Keyboard::type(std::u32string& text, KeyModifiers modifiers) {
    // A host killed beside this one would otherwise keep its keys until a host starts again.
    reclaimEarlierLoans();
    // Before the layout: a key that another host gives back in between is then spare in the layout, rather
    // than bound there and in no one's record, which would leave no key to wait for.
    othersKeys_ = keysOfOthers();
    const auto layout = KeyboardLayout::current(x11_);
    if (!layout)
        return false;
    reviewLoans(*layout);

    if (layout->isCapsLockOn())
        setCapsLock(false);
    std::size_t typed = 0;
    bool hasSymbols = true;
    for (; typed < text.size(); ++typed) {
        const xkb_keysym_t symbol = symbolFor(text[typed]);
        // No key can bear it, and skipping it would change the text.
        if (symbol == XKB_KEY_NoSymbol) {
            hasSymbols = false;
            break;
        }
        const auto key = keyFor(symbol, *layout);
        if (!key)
            break;
        KeyModifiers held = modifiers;
        held.shift |= key->needsShift;
        tap(key->code, held, layout);
    }
    if (layout->isCapsLockOn())
        setCapsLock(true);

    text.erase(0, typed);
    if (std::ranges::any_of(loans_, [](const auto& loan) { return loan.second.symbol != XKB_KEY_NoSymbol; }))
        giveBack_ = loop_.after(idleLoan, [this] { giveBackIdleLoans(); });
    return hasSymbols && (text.empty() || !loans_.empty() || !othersKeys_.empty());
}

void X11Keyboard::tap(xcb_keycode_t key, KeyModifiers modifiers,
                      const std::optional<KeyboardLayout>& layout) {
    auto keys = layout ? modifierKeys(modifiers, *layout) : std::vector<xcb_keycode_t>{};
    keys.push_back(key);
    for (const std::uint8_t event : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        for (const xcb_keycode_t code : keys)
            xcb_test_fake_input(x11_, event, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::reverse(keys.begin(), keys.end());
    }
}

void X11Keyboard::reviewLoans(const KeyboardLayout& layout) {
    // The user may have switched to another layout since, and another host may have taken a spare key.
    bool hasDroppedALoan = false;
    std::erase_if(loans_, [&](const auto& loan) {
        const bool isGone =
            layout.symbol({loan.first}) != loan.second.symbol || othersKeys_.contains(loan.first);
        hasDroppedALoan |= isGone && loan.second.symbol != XKB_KEY_NoSymbol;
        return isGone;
    });
    // Else the record would name them for as long as this host lives, and no other host would use them.
    if (hasDroppedALoan)
        recordLoans();
    const auto positions = keyPositions();
    for (const xcb_keycode_t key : layout.unusedKeys()) {
        if (!findBy(positions, &KeyPosition::x11, key) && !othersKeys_.contains(key))
            loans_.try_emplace(key);
    }
}

std::optional<KeyboardLayout::Key> X11Keyboard::keyFor(xkb_keysym_t symbol, const KeyboardLayout& layout) {
    // Another host's key may bear another symbol by the time the application looks it up.
    if (const auto key = layout.keyFor(symbol);
        key && !loans_.contains(key->code) && !othersKeys_.contains(key->code))
        return key;

    auto loan = std::ranges::find(loans_, symbol, [](const auto& entry) { return entry.second.symbol; });
    if (loan == loans_.end()) {
        const auto lent = lend(symbol);
        if (!lent)
            return std::nullopt;
        loan = loans_.find(*lent);
    }
    loan->second = {symbol, loop_.now()};
    return KeyboardLayout::Key{loan->first};
}

std::optional<xcb_keycode_t> X11Keyboard::lend(xkb_keysym_t symbol) {
    const X11Lender::Hold hold(lender_);
    const std::set<xcb_keycode_t> others = keysOfOthers();
    bool hasDropped = false;
    for (;;) {
        const auto loan =
            std::ranges::min_element(loans_, {}, [](const auto& entry) { return entry.second.lastUse; });
        if (loan == loans_.end() || loop_.now() - loan->second.lastUse < shortestLoan) {
            if (hasDropped)
                recordLoans();
            return std::nullopt;
        }
        // What the last layout said may have changed since: read again what is true now.
        if (others.contains(loan->first) || boundSymbol(loan->first) != loan->second.symbol) {
            loans_.erase(loan);
            hasDropped = true;
            continue;
        }
        recordLoans(loan->first, symbol);
        bind(loan->first, symbol);
        return loan->first;
    }
}

void X11Keyboard::giveBackIdleLoans() {
    const Instant now = loop_.now();
    std::optional<Instant> next;
    std::vector<std::map<xcb_keycode_t, Loan>::iterator> idle;
    for (auto loan = loans_.begin(); loan != loans_.end(); ++loan) {
        if (loan->second.symbol == XKB_KEY_NoSymbol)
            continue;
        if (const Instant due = loan->second.lastUse + idleLoan; due <= now)
            idle.push_back(loan);
        else
            next = std::min(next.value_or(due), due);
    }
    if (!idle.empty()) {
        const X11Lender::Hold hold(lender_);
        for (const auto& loan : idle) {
            // Unless the user has bound it to something else since.
            if (boundSymbol(loan->first) == loan->second.symbol)
                bind(loan->first, XKB_KEY_NoSymbol);
            loan->second.symbol = XKB_KEY_NoSymbol;
        }
        // Once unbound: a record that lists a key which bears another symbol is no loan.
        recordLoans();
    }
    giveBack_ = next ? loop_.after(*next - now, [this] { giveBackIdleLoans(); }) : Timer();
}

std::set<xcb_keycode_t> X11Keyboard::keysOfOthers() {
    std::set<xcb_keycode_t> keys;
    for (const X11Lender::Record& record : lender_.recordsOfOthers(X11Lender::loansProperty)) {
        for (std::size_t index = 0; index + 1 < record.numbers.size(); index += 2) {
            if (record.numbers[index] <= 0xFF)
                keys.insert(static_cast<xcb_keycode_t>(record.numbers[index]));
        }
    }
    return keys;
}

std::optional<xkb_keysym_t> X11Keyboard::boundSymbol(xcb_keycode_t key) {
    const auto mapping = x11_.reply(xcb_get_keyboard_mapping_reply, xcb_get_keyboard_mapping(x11_, key, 1));
    if (!mapping)
        return std::nullopt;
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    return count > 0 ? xcb_get_keyboard_mapping_keysyms(mapping.get())[0] : XKB_KEY_NoSymbol;
}

void X11Keyboard::bind(xcb_keycode_t key, xkb_keysym_t symbol) {
    // Given once, a capital letter would be split into its two cases.
    const xcb_keysym_t levels[] = {symbol, symbol};
    xcb_change_keyboard_mapping(x11_, 1, key, std::size(levels), levels);
}

void X11Keyboard::setCapsLock(bool isOn) {
    xcb_xkb_latch_lock_state(x11_, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, isOn ? XCB_MOD_MASK_LOCK : 0,
                             false, 0, 0, false, 0);
}

} // namespace velk
