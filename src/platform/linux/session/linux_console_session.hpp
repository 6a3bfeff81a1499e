#pragma once

#include "platform/console_session.hpp"
#include "platform/linux/x11/x11_connection.hpp"

#include <QDBusServiceWatcher>
#include <QTimer>

class QDBusMessage;

namespace velk {

/// DPMS tells whether the displays sleep, and logind whether the session is active or locked. A screen locker
/// that logind does not hear of is asked through the screen saver interface, where one runs. A display that
/// can be reached without them counts as awake and unlocked.
class LinuxConsoleSession final : public ConsoleSession {
public:
    explicit LinuxConsoleSession(EventLoop& loop);

    Reading read() override;
    /// Whether the connection to the display is open: no round trip.
    bool hasDisplay() override { return x11_.isOpen(); }
    const Signal<>& onChange() const override { return onChange_; }
    Subscription declareUserActivity() override;

private:
    bool areDisplaysAsleep();
    void ask();
    void adopt(const QDBusMessage& properties);
    void adoptScreenSaver(const QDBusMessage& activity);

    X11Connection x11_;
    bool isActive_ = true;
    bool isLocked_ = false;
    bool isScreenSaverActive_ = false;
    Signal<> onChange_;
    /// Qt delivers bus signals to slots only, and starting a timer is one.
    QTimer refresh_;
    /// A screen saver that ends or crashes while active sends no word that it is.
    QDBusServiceWatcher screenSaverOwner_;
};

} // namespace velk
