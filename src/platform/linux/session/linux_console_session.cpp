#include "platform/linux/session/linux_console_session.hpp"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <xcb/dpms.h>

namespace velk {
namespace {

constexpr char logind[] = "org.freedesktop.login1";
constexpr char propertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr Duration firstAnswerLimit = 2s;

QDBusMessage sessionQuery() {
    // "auto" is the caller's session, or else the user's graphical one.
    return QDBusMessage::createMethodCall(logind, "/org/freedesktop/login1/session/auto", propertiesInterface,
                                          "GetAll")
           << QString("org.freedesktop.login1.Session");
}

} // namespace

LinuxConsoleSession::LinuxConsoleSession(EventLoop& loop) : x11_(loop) {
    refresh_.setSingleShot(true);
    refresh_.callOnTimeout([this] { askLogind(); });
    QDBusConnection bus = QDBusConnection::systemBus();
    bus.connect(logind, {}, propertiesInterface, "PropertiesChanged", &refresh_, SLOT(start()));
    // Waited for, so that a locked session never passes for an unlocked one.
    adopt(bus.call(sessionQuery(), QDBus::Block, toMilliseconds(firstAnswerLimit)));
}

ConsoleSession::Reading LinuxConsoleSession::read() {
    const bool areAsleep = areDisplaysAsleep();
    return {.hasDisplay = x11_.isOpen(),
            .areDisplaysAsleep = areAsleep,
            .isOnConsole = isActive_,
            .isLocked = isLocked_};
}

Subscription LinuxConsoleSession::declareUserActivity() {
    if (areDisplaysAsleep() && !x11_.succeeded(xcb_dpms_force_level_checked(x11_, XCB_DPMS_DPMS_MODE_ON)))
        return {};
    if (!x11_.succeeded(xcb_force_screen_saver_checked(x11_, XCB_SCREEN_SAVER_RESET)))
        return {};
    // X has restarted its idle timers, and there is nothing to give back.
    return Subscription([] {});
}

bool LinuxConsoleSession::areDisplaysAsleep() {
    if (!x11_.has(xcb_dpms_id))
        return false;
    const auto power = x11_.reply(xcb_dpms_info_reply, xcb_dpms_info(x11_));
    return power && power->state && power->power_level != XCB_DPMS_DPMS_MODE_ON;
}

void LinuxConsoleSession::askLogind() {
    auto* call =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(sessionQuery()), &refresh_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &refresh_, [this, call] {
        call->deleteLater();
        adopt(call->reply());
    });
}

void LinuxConsoleSession::adopt(const QDBusMessage& properties) {
    const QDBusReply<QVariantMap> reply = properties;
    if (!reply.isValid())
        return;
    isActive_ = reply.value().value("Active", true).toBool();
    isLocked_ = reply.value().value("LockedHint").toBool();
    onChange_.emit();
}

} // namespace velk
