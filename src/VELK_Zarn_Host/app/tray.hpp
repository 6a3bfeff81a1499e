#pragma once

#include "VELK_Zarn_Host/server/host_server.hpp"
#include "VELK_Zarn_Host/ui/model/menu_bar.hpp"

#include <QMenu>
#include <QSystemTrayIcon>

namespace velk {

/// The icon in the system tray, with its badge and its menu of recent tasks. It appears whenever a tray does.
class Tray : Pinned {
public:
    Tray(const HostServer& server, std::function<void()> openWindow, std::function<void()> quit);

    QSystemTrayIcon& icon() { return icon_; }

private:
    void refreshIcon();
    void refreshMenu();

    const HostServer& server_;
    MenuBarTasks tasks_;
    QString name_;
    std::function<void()> openWindow_;
    std::function<void()> quit_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    std::optional<MenuBarAttention> attention_;
    Subscription changes_;
};

} // namespace velk
