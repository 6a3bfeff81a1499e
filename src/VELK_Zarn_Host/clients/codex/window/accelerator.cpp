#include "VELK_Zarn_Host/clients/codex/window/accelerator.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

#include <map>

namespace velk {
namespace {

const std::map<std::string_view, bool InjectedKeyStroke::*> modifierWords{
    {"cmdorctrl", &InjectedKeyStroke::command}, {"command", &InjectedKeyStroke::command},
    {"cmd", &InjectedKeyStroke::command},       {"super", &InjectedKeyStroke::command},
    {"control", &InjectedKeyStroke::control},   {"ctrl", &InjectedKeyStroke::control},
    {"option", &InjectedKeyStroke::option},     {"alt", &InjectedKeyStroke::option},
    {"shift", &InjectedKeyStroke::shift}};

const std::map<std::string_view, KeyCode> namedKeyCodes{
    {"return", key_code::return_},    {"enter", key_code::return_},
    {"tab", key_code::tab},           {"space", key_code::space},
    {"backspace", key_code::delete_}, {"delete", key_code::delete_},
    {"escape", key_code::escape},     {"esc", key_code::escape},
    {"left", key_code::leftArrow},    {"leftarrow", key_code::leftArrow},
    {"right", key_code::rightArrow},  {"rightarrow", key_code::rightArrow},
    {"down", key_code::downArrow},    {"downarrow", key_code::downArrow},
    {"up", key_code::upArrow},        {"uparrow", key_code::upArrow}};

/// The ANSI positions.
const std::map<std::string_view, KeyCode> fallbackKeyCodes{
    {"a", 0},  {"s", 1},  {"d", 2},  {"f", 3},  {"h", 4},  {"g", 5},  {"z", 6},  {"x", 7},  {"c", 8},
    {"v", 9},  {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18},
    {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26}, {"8", 28}, {"0", 29},
    {"o", 31}, {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46}};

/// A key does not count if it types the character only with a modifier that the accelerator lacks.
std::optional<KeyCode> layoutKeyCode(std::string_view character, KeyModifiers held, InputDevice& keyboard) {
    const auto stroke = keyboard.keyStrokeForCharacter(character, false, false, std::nullopt, std::nullopt);
    if (!stroke || (stroke->option && !held.option) || (stroke->shift && !held.shift))
        return std::nullopt;
    return stroke->keyCode;
}

std::optional<KeyCode> keyCodeForKeyName(const std::string& name, KeyModifiers held, InputDevice& keyboard) {
    if (const KeyCode* named = lookUp(namedKeyCodes, name))
        return *named;
    if (text::characterCount(name) != 1)
        return std::nullopt;
    if (const auto typed = layoutKeyCode(name, held, keyboard))
        return typed;
    const KeyCode* fallback = lookUp(fallbackKeyCodes, name);
    return fallback ? std::optional(*fallback) : std::nullopt;
}

} // namespace

std::optional<InjectedKeyStroke> parseAccelerator(std::string_view accelerator, InputDevice& keyboard) {
    const std::string lowercased = text::lowercased(accelerator);
    auto words = text::split(lowercased, '+', text::EmptyPieces::keep);
    if (words.empty())
        return std::nullopt;
    const std::string keyName(words.back());
    words.pop_back();

    InjectedKeyStroke stroke;
    for (const std::string_view word : words) {
        const auto* modifier = lookUp(modifierWords, word);
        if (!modifier)
            return std::nullopt;
        stroke.** modifier = true;
    }
    const auto keyCode = keyCodeForKeyName(keyName, stroke.modifiers(), keyboard);
    if (!keyCode)
        return std::nullopt;
    stroke.keyCode = *keyCode;
    return stroke;
}

std::string canonicalAccelerator(std::string_view accelerator, InputDevice& keyboard) {
    if (const auto stroke = parseAccelerator(accelerator, keyboard))
        return fmt::format("{:d}{:d}{:d}{:d}:{}", stroke->command, stroke->control, stroke->option,
                           stroke->shift, stroke->keyCode);
    return text::lowercased(text::replacing(accelerator, " ", ""));
}

} // namespace velk
