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

constexpr char screenSaver[] = "org.freedesktop.ScreenSaver";
constexpr char screenSaverPath[] = "/org/freedesktop/ScreenSaver";

QDBusMessage screenSaverQuery() {
    return QDBusMessage::createMethodCall(screenSaver, screenSaverPath, screenSaver, "GetActive");
}

QDBusMessage sessionQuery() {
    // "auto" is the caller's session, or else the user's graphical one.
    return QDBusMessage::createMethodCall(logind, "/org/freedesktop/login1/session/auto", propertiesInterface,
                                          "GetAll")
           << QString("org.freedesktop.login1.Session");
}

} // namespace

LinuxConsoleSession::LinuxConsoleSession(EventLoop& loop) : x11_(loop) {
    refresh_.setSingleShot(true);
    refresh_.callOnTimeout([this] { ask(); });
    QDBusConnection bus = QDBusConnection::systemBus();
    bus.connect(logind, {}, propertiesInterface, "PropertiesChanged", &refresh_, SLOT(start()));
    QDBusConnection session = QDBusConnection::sessionBus();
    session.connect(screenSaver, screenSaverPath, screenSaver, "ActiveChanged", &refresh_, SLOT(start()));
    screenSaverOwner_.setConnection(session);
    screenSaverOwner_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    screenSaverOwner_.addWatchedService(screenSaver);
    QObject::connect(&screenSaverOwner_, &QDBusServiceWatcher::serviceOwnerChanged, &refresh_,
                     [this] { refresh_.start(); });
    // Waited for, so that a locked session never passes for an unlocked one. Without a screen saver the bus
    // answers at once.
    adopt(bus.call(sessionQuery(), QDBus::Block, toMilliseconds(firstAnswerLimit)));
    adoptScreenSaver(session.call(screenSaverQuery(), QDBus::Block, toMilliseconds(firstAnswerLimit)));
}

ConsoleSession::Reading LinuxConsoleSession::read() {
    const bool areAsleep = areDisplaysAsleep();
    return {.hasDisplay = hasDisplay(),
            .areDisplaysAsleep = areAsleep,
            .isOnConsole = isActive_,
            .isLocked = isLocked_ || isScreenSaverActive_};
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

void LinuxConsoleSession::ask() {
    auto* call =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(sessionQuery()), &refresh_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &refresh_, [this, call] {
        call->deleteLater();
        adopt(call->reply());
    });
    auto* saver =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(screenSaverQuery()), &refresh_);
    QObject::connect(saver, &QDBusPendingCallWatcher::finished, &refresh_, [this, saver] {
        saver->deleteLater();
        adoptScreenSaver(saver->reply());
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

void LinuxConsoleSession::adoptScreenSaver(const QDBusMessage& activity) {
    // A screen saver that has gone counts as inactive, as one that never ran.
    const QDBusReply<bool> reply = activity;
    const bool isActive = reply.isValid() && reply.value();
    if (isActive == isScreenSaverActive_)
        return;
    isScreenSaverActive_ = isActive;
    onChange_.emit();
}

} // namespace velk
