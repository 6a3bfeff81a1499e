#include "VELK_Zarn_Host/clients/mac/remote_input/remote_input_controller.hpp"

#include "base/text.hpp"

namespace velk {
namespace {

using enum RemoteInputFailure;

/// In the order of `RemoteKeyboardKey`.
constexpr std::array keyCodes{key_code::delete_,   key_code::return_,   key_code::tab,
                              key_code::escape,    key_code::leftArrow, key_code::rightArrow,
                              key_code::downArrow, key_code::upArrow};
static_assert(keyCodes.size() == allCases<RemoteKeyboardKey>().size());

} // namespace

std::optional<RemoteInputFailure> MacRemoteInputController::beginSession(const Session& session) {
    if (!input_.isTrusted())
        return permissionRequired;
    if (const ActiveSession* same = touch(session.ownerID, session.sessionID);
        same && same->session.surface == session.surface)
        return std::nullopt;

    endSessions(session.ownerID);
    ActiveSession& active = sessions_[session.ownerID] = {.session = session};
    if (session.surface == RemoteInputSurface::trackpad) {
        active.trackpad = std::make_unique<RemoteTrackpad>(loop_, input_, [this, session] {
            endSessions(session.ownerID);
            onSessionFailed(session, postingFailure(), "macOS did not accept momentum scrolling");
        });
    }
    touch(session.ownerID, session.sessionID);
    return std::nullopt;
}

std::optional<MacRemoteInputController::Session>
MacRemoteInputController::sessionOf(const std::string& ownerID) const {
    const ActiveSession* active = lookUp(sessions_, ownerID);
    return active ? std::optional(active->session) : std::nullopt;
}

void MacRemoteInputController::endSessions(const std::string& ownerID) {
    if (const ActiveSession* active = lookUp(sessions_, ownerID))
        active->typing.cancel();
    sessions_.erase(ownerID);
}

MacRemoteInputController::ActiveSession* MacRemoteInputController::current(const Session& session) {
    ActiveSession* active = lookUp(sessions_, session.ownerID);
    return active && active->session.sessionID == session.sessionID ? active : nullptr;
}

MacRemoteInputController::ActiveSession* MacRemoteInputController::touch(const std::string& ownerID,
                                                                         const UUID& sessionID) {
    ActiveSession* active = lookUp(sessions_, ownerID);
    if (!active || active->session.sessionID != sessionID)
        return nullptr;
    active->expiry = loop_.after(sessionTimeout, [this, session = active->session] {
        endSessions(session.ownerID);
        onSessionExpired(session);
    });
    return active;
}

std::optional<RemoteInputFailure> MacRemoteInputController::handleGesture(const RemoteInputGesture& gesture,
                                                                          const std::string& ownerID) {
    if (!gesture.isValid())
        return invalidRequest;
    const ActiveSession* active = touch(ownerID, gesture.sessionID);
    // No open session of this owner, which is the sender's mistake: one that has expired was told so.
    if (!active)
        return invalidRequest;
    if (!active->trackpad)
        return gesture.kind == RemoteInputGestureKind::heartbeat ? std::nullopt
                                                                 : std::optional(invalidRequest);
    if (gesture.kind == RemoteInputGestureKind::heartbeat) {
        const bool isPosted = !gesture.isTerminal() || active->trackpad->end(gesture.gestureID);
        return isPosted ? std::nullopt : std::optional(postingFailure());
    }
    return active->trackpad->handle(gesture) ? std::nullopt : std::optional(postingFailure());
}

void MacRemoteInputController::endStaleGesture(const RemoteInputGesture& gesture,
                                               const std::string& ownerID) {
    const ActiveSession* active = lookUp(sessions_, ownerID);
    // A later gesture's last sample says that the drag before it is over; heartbeats go on beside a drag.
    if (gesture.isTerminal() && active && active->session.sessionID == gesture.sessionID && active->trackpad)
        active->trackpad->end(gesture.gestureID, gesture.kind != RemoteInputGestureKind::heartbeat);
}

std::optional<RemoteInputFailure> MacRemoteInputController::handleCommand(const RemoteInputCommand& command,
                                                                          const std::string& ownerID) {
    if (!command.isValid())
        return invalidRequest;
    ActiveSession* active = touch(ownerID, command.sessionID);
    if (!active)
        return invalidRequest;
    // A session holds the lease of its own surface only.
    if (std::holds_alternative<remote_input_action::Click>(command.action) != (active->trackpad != nullptr))
        return invalidRequest;
    // In the order sent, after the text.
    if (active->typing.isRunning()) {
        if (active->waiting.size() >= maximumCommandsWaiting)
            return postingFailure();
        active->waiting.push_back(command.action);
        return std::nullopt;
    }
    return perform(*active, command.action) ? std::nullopt : std::optional(postingFailure());
}

bool MacRemoteInputController::perform(ActiveSession& active, const RemoteInputCommandAction& action) {
    using namespace remote_input_action;
    return match(
        action, [&](const Click& click) { return active.trackpad->click(click.button); },
        [&](const InsertText& insertion) { return type(active, insertion); },
        [&](const Key& press) {
            const RemoteKeyboardModifiers held = press.modifiers;
            return input_.postKeyStroke({keyCodes.at(static_cast<std::size_t>(press.key)), held.command,
                                         held.control, held.option, held.shift},
                                        AutomationTarget::global());
        });
}

bool MacRemoteInputController::type(ActiveSession& active, const remote_input_action::InsertText& insertion) {
    const RemoteKeyboardModifiers held = insertion.modifiers;
    // A shortcut belongs to the key that bears the character.
    if (!held.isEmpty() && text::characterCount(insertion.text) == 1) {
        const auto ifHeld = [](bool isHeld) { return isHeld ? std::optional(true) : std::nullopt; };
        if (const auto stroke = input_.keyStrokeForCharacter(insertion.text, held.command, held.control,
                                                             ifHeld(held.option), ifHeld(held.shift)))
            return input_.postKeyStroke(*stroke, AutomationTarget::global());
    }
    active.typing = typing_.spawn(
        follow(active.session,
               input_.postUnicodeText(insertion.text, {held.command, held.control, held.option, held.shift},
                                      AutomationTarget::global())));
    return true;
}

Task<> MacRemoteInputController::follow(Session session, Task<> typing) {
    try {
        co_await std::move(typing);
    } catch (const TypingError& error) {
        if (!current(session))
            co_return;
        endSessions(session.ownerID);
        onSessionFailed(session, postingFailure(), error.what());
        co_return;
    }
    ActiveSession* active = current(session);
    if (!active)
        co_return;
    active->typing = {};
    // Up to the next text that has to wait.
    while (!active->waiting.empty() && !active->typing.isRunning()) {
        const RemoteInputCommandAction action = std::move(active->waiting.front());
        active->waiting.pop_front();
        if (!perform(*active, action)) {
            endSessions(session.ownerID);
            onSessionFailed(session, postingFailure(), "macOS did not accept the input");
            co_return;
        }
    }
}

RemoteInputFailure MacRemoteInputController::postingFailure() const {
    return input_.isTrusted() ? injectionFailed : permissionRequired;
}

} // namespace velk
