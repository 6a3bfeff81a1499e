#pragma once

#include "VELK_Zarn_Host/app/host_application.hpp"
#include "VELK_Zarn_Host/app/tray.hpp"
#include "VELK_Zarn_Host/ui/host_window.hpp"
#include "platform/linux/autostart_entry.hpp"

#include <QLocalServer>

namespace velk {

/// The window and the tray. It needs a `QApplication`.
class GraphicalFront : Pinned {
public:
    /// Opens the window on the first run, and on a desktop without a tray.
    GraphicalFront(HostApplication& application, const std::function<void()>& quit);
    ~GraphicalFront();

    /// For a second launch: has the running copy open its window, if it has one. False when no copy could be
    /// reached, as when it runs headless.
    static bool reopenRunningInstance(const HostInstance& instance);

    HostWindow& window() { return window_; }
    Tray& tray() { return tray_; }

private:
    SettingsServices services();
    void listenForLaunches();

    HostApplication& application_;
    HostContext context_ = application_.server().routing();
    AutostartEntry loginItem_;
    /// Linux has no update framework.
    HostUpdateManager updater_{context_.loop, context_.info, nullptr};
    HostWindow window_;
    Tray tray_;
    QLocalServer launches_;
};

} // namespace velk
