#include "platform/linux/session/linux_console_session.hpp"
#include "support/loops.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <future>

namespace velk::test {
namespace {

struct Logind final : QDBusVirtualObject {
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        EXPECT_EQ(call.member(), "GetAll");
        EXPECT_EQ(call.arguments(), QVariantList{sessionInterface});
        return bus.send(call.createReply(properties));
    }

    /// Changes are announced at the session's real path, never at "auto".
    void change(const QString& name, bool value) {
        properties[name] = value;
        QDBusConnection::systemBus().send(QDBusMessage::createSignal("/org/freedesktop/login1/session/_32",
                                                                     "org.freedesktop.DBus.Properties",
                                                                     "PropertiesChanged")
                                          << sessionInterface << QVariantMap{{name, value}} << QStringList());
    }

    const QString sessionInterface = "org.freedesktop.login1.Session";
    QVariantMap properties{{"Active", true}, {"LockedHint", true}};
};

TEST(LinuxConsoleSession, KnowsOfALockAtOnceFollowsLogindAndTellsOfItsDisplayByItself) {
    RealLoop loop;
    Logind logind;
    QDBusConnection bus = QDBusConnection::systemBus();
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/login1/session/auto", &logind));
    ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));

    LinuxConsoleSession session(loop);
    EXPECT_TRUE(session.read().isLocked);
    EXPECT_TRUE(session.read().isOnConsole);
    EXPECT_TRUE(session.declareUserActivity());

    logind.change("LockedHint", false);
    EXPECT_TRUE(loop.runUntil([&] { return !session.read().isLocked; }));
    logind.change("Active", false);
    EXPECT_TRUE(loop.runUntil([&] { return !session.read().isOnConsole; }));

    // Desktop View asks for every sample it captures, so this asks the X server nothing: while another client
    // holds the server, any question would wait.
    X11Connection grabber(loop);
    xcb_grab_server(grabber);
    ASSERT_TRUE(grabber.sync());
    auto hasDisplay = std::async(std::launch::async, [&] { return session.hasDisplay(); });
    const bool isAnswered = hasDisplay.wait_for(10s) == std::future_status::ready;
    xcb_ungrab_server(grabber);
    grabber.flush();
    EXPECT_TRUE(isAnswered);
    EXPECT_TRUE(hasDisplay.get());
}

/// A screen locker of its own, which logind never hears of.
struct ScreenSaver final : QDBusVirtualObject {
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        EXPECT_EQ(call.member(), "GetActive");
        return bus.send(call.createReply(isActive));
    }
    void change(bool active) {
        isActive = active;
        QDBusConnection::sessionBus().send(QDBusMessage::createSignal(path, name, "ActiveChanged") << active);
    }

    static constexpr char name[] = "org.freedesktop.ScreenSaver";
    static constexpr char path[] = "/org/freedesktop/ScreenSaver";
    bool isActive = true;
};

TEST(LinuxConsoleSession, ALockerThatOnlyTheScreenSaverKnowsOfStillLocks) {
    RealLoop loop;
    ScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject(ScreenSaver::path, &saver));
    ASSERT_TRUE(bus.registerService(ScreenSaver::name));

    LinuxConsoleSession session(loop);
    EXPECT_TRUE(session.read().isLocked);
    saver.change(false);
    EXPECT_TRUE(loop.runUntil([&] { return !session.read().isLocked; }));
    saver.change(true);
    EXPECT_TRUE(loop.runUntil([&] { return session.read().isLocked; }));

    // Gone while active, as a crashed locker, it locks no more.
    bus.unregisterObject(ScreenSaver::path);
    bus.unregisterService(ScreenSaver::name);
    EXPECT_TRUE(loop.runUntil([&] { return !session.read().isLocked; }));
}

} // namespace
} // namespace velk::test
