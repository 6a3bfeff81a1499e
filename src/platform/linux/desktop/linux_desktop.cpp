#include "platform/linux/desktop/linux_desktop.hpp"

#include "platform/linux/desktop/atspi_accessibility.hpp"
#include "platform/linux/desktop/linux_power_management.hpp"
#include "platform/linux/desktop/linux_workspace.hpp"
#include "platform/linux/desktop/pulse_audio_output.hpp"
#include "platform/linux/desktop/x11_input_device.hpp"
#include "platform/linux/desktop/x11_pasteboard.hpp"
#include "platform/linux/files/inotify_file_watcher.hpp"
#include "platform/qt/images/qt_file_previewer.hpp"

namespace velk {

struct LinuxDesktop::Services {
    Services(EventLoop& loop, ChildProcesses& children, const Path& home)
        : input(loop),
          workspace(loop, children, home),
          accessibility(loop),
          pasteboard(loop),
          audio(loop),
          power(loop),
          fileWatcher(loop) {}

    X11InputDevice input;
    LinuxWorkspace workspace;
    AtspiAccessibility accessibility;
    X11Pasteboard pasteboard;
    PulseAudioOutput audio;
    LinuxPowerManagement power;
    InotifyFileWatcher fileWatcher;
};

LinuxDesktop::LinuxDesktop(EventLoop& loop, ChildProcesses& children, const Path& home)
    : services_(std::make_unique<Services>(loop, children, home)) {}

LinuxDesktop::~LinuxDesktop() = default;

DesktopServices LinuxDesktop::services() const {
    auto& [input, workspace, accessibility, pasteboard, audio, power, fileWatcher] = *services_;
    return {input, workspace, accessibility, pasteboard, audio, power, fileWatcher, qtFilePreviewer()};
}

} // namespace velk
