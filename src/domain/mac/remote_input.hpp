#pragma once

#include "base/describe.hpp"
#include "base/uuid.hpp"

#include <variant>

namespace velk {

VELK_ENUM(RemoteInputSurface, trackpad, keyboard);
VELK_ENUM(RemoteInputSessionPhase, begin, end);
VELK_ENUM(RemoteInputSessionState, active, ended, blocked);
VELK_ENUM(RemoteInputGestureKind, pointer, scroll, drag, heartbeat);
VELK_ENUM(RemoteInputGesturePhase, began, changed, ended, cancelled);
VELK_ENUM(RemoteMouseButton, primary, secondary);
VELK_ENUM(RemoteKeyboardKey, deleteBackward, returnKey, tab, escape, leftArrow, rightArrow, downArrow,
          upArrow);
VELK_ENUM(RemoteInputFailure, unsupported, invalidRequest, permissionRequired, authenticationRequired,
          sessionUnavailable, controllerBusy, staleInput, injectionFailed);

struct RemoteInputSessionRequest {
    UUID sessionID;
    RemoteInputSurface surface{};
    RemoteInputSessionPhase phase{};
    VELK_RECORD(RemoteInputSessionRequest, sessionID, surface, phase);
};

struct RemoteInputSessionStatus {
    UUID sessionID;
    RemoteInputSurface surface{};
    RemoteInputSessionState state{};
    std::optional<RemoteInputFailure> failure;
    std::optional<std::string> recoveryMessage;
    VELK_RECORD(RemoteInputSessionStatus, sessionID, surface, state, failure, recoveryMessage);
};

/// One sample of a trackpad gesture. Translations count from its first sample, so samples may be dropped.
struct RemoteInputGesture {
    UUID sessionID;
    UUID gestureID;
    RemoteInputGestureKind kind{};
    RemoteInputGesturePhase phase{};
    double translationX = 0;
    double translationY = 0;
    double velocity = 0;

    bool isValid() const;
    bool isTerminal() const;

    VELK_RECORD(RemoteInputGesture, sessionID, gestureID, kind, phase, translationX, translationY, velocity);
};

struct RemoteKeyboardModifiers {
    bool command = false;
    bool control = false;
    bool option = false;
    bool shift = false;

    static constexpr RemoteKeyboardModifiers none() { return {}; }
    constexpr bool isEmpty() const { return !command && !control && !option && !shift; }

    VELK_RECORD(RemoteKeyboardModifiers, command, control, option, shift);
};

namespace remote_input_action {
struct Click {
    RemoteMouseButton button{};
    VELK_KEYS("_0");
    VELK_CASE(Click, button);
};
struct InsertText {
    std::string text;
    RemoteKeyboardModifiers modifiers;
    VELK_KEYS("_0");
    VELK_CASE(InsertText, text, modifiers);
};
struct Key {
    RemoteKeyboardKey key{};
    RemoteKeyboardModifiers modifiers;
    VELK_KEYS("_0");
    VELK_CASE(Key, key, modifiers);
};
} // namespace remote_input_action

using RemoteInputCommandAction =
    std::variant<remote_input_action::Click, remote_input_action::InsertText, remote_input_action::Key>;

struct RemoteInputCommand {
    static constexpr std::size_t maximumInsertTextBytes = 4096;

    UUID sessionID;
    RemoteInputCommandAction action;

    bool isValid() const;

    VELK_RECORD(RemoteInputCommand, sessionID, action);
};

} // namespace velk
