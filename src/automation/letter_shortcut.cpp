#include "automation/letter_shortcut.hpp"

namespace velk {
namespace {

/// By key code.
constexpr std::string_view usLetters = "asdfhgzxcv.bqweryt.............ou.ip.lj.k....nm";

} // namespace

InjectedKeyStroke onCurrentLayout(InjectedKeyStroke shortcut, InputDevice& keyboard) {
    if (shortcut.keyCode >= usLetters.size() || usLetters[shortcut.keyCode] == '.')
        return shortcut;
    return keyboard
        .keyStrokeForCharacter(usLetters.substr(shortcut.keyCode, 1), shortcut.command, shortcut.control,
                               shortcut.option, shortcut.shift)
        .value_or(shortcut);
}

} // namespace velk
