#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "domain/mac/mac_state.hpp"
#include "platform/desktop_shell.hpp"

namespace velk {

/// The applications that a controller can put on its keys. An identifier is only ever looked up, never run.
class MacApplicationController : Pinned {
public:
    MacApplicationController(HostContext context, Workspace& workspace, DesktopShell& shell);

    /// Opens the host's own window, when a controller asks for the host.
    std::function<void()> openHostWindow;

    /// By name.
    const std::vector<MacApplicationDescriptor>& applicationCatalog() const { return catalog_; }
    const MacApplicationSourcesSnapshot& sources() const { return sources_; }
    /// Takes in what was installed, docked or used since the last time, and says whether that changed
    /// anything.
    Task<bool> refresh();

    /// Returns the application's name. Throws `MacControlError`.
    Task<std::string> launchOrFocus(std::string bundleIdentifier);
    Task<std::optional<MacApplicationIcon>> iconPNGData(std::string token);

private:
    Task<std::vector<std::string>> dockBundleIdentifiers();
    void noteFrontmostApplication();
    void rebuildCatalog();

    HostContext context_;
    Workspace& workspace_;
    DesktopShell& shell_;
    std::shared_ptr<const std::vector<InstalledApplication>> installed_ =
        std::make_shared<const std::vector<InstalledApplication>>();
    std::vector<MacApplicationDescriptor> catalog_;
    MacApplicationSourcesSnapshot sources_;
    std::filesystem::file_time_type dockModifiedAt_ = std::filesystem::file_time_type::min();
};

} // namespace velk
