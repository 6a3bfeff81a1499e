#pragma once

#include "platform/child_process.hpp"
#include "platform/desktop_services.hpp"

namespace velk {

/// The desktop that the environment names. A service that is not there never stops the others: its own
/// operations fail.
class LinuxDesktop : Pinned {
public:
    /// `home` is where the user's own applications are looked for.
    LinuxDesktop(EventLoop& loop, ChildProcesses& children, const Path& home);
    ~LinuxDesktop();

    DesktopServices services() const;
    operator DesktopServices() const { return services(); }

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

} // namespace velk
