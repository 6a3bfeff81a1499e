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

X11Keyboard::X11Keyboard(X11Connection& x11, X11Lender& lender, const Clock& clock)
    : x11_(x11), lender_(lender), clock_(clock) {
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
    return hasSymbols && (text.empty() || !loans_.empty());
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
    // The user may have switched to another layout since.
    std::erase_if(loans_,
                  [&](const auto& loan) { return layout.symbol({loan.first}) != loan.second.symbol; });
    const auto positions = keyPositions();
    for (const xcb_keycode_t key : layout.unusedKeys()) {
        if (!findBy(positions, &KeyPosition::x11, key))
            loans_.try_emplace(key);
    }
}

std::optional<KeyboardLayout::Key> X11Keyboard::keyFor(xkb_keysym_t symbol, const KeyboardLayout& layout) {
    if (const auto key = layout.keyFor(symbol); key && !loans_.contains(key->code))
        return key;

    auto loan = std::ranges::find(loans_, symbol, [](const auto& entry) { return entry.second.symbol; });
    if (loan == loans_.end()) {
        loan = std::ranges::min_element(loans_, {}, [](const auto& entry) { return entry.second.lastUse; });
        if (loan == loans_.end() || clock_.now() - loan->second.lastUse < shortestLoan)
            return std::nullopt;
        recordLoans(loan->first, symbol);
        bind(loan->first, symbol);
    }
    loan->second = {symbol, clock_.now()};
    return KeyboardLayout::Key{loan->first};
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
