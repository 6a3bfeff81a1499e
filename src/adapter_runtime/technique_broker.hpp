#pragma once

#include "adapter_protocol/limits.hpp"
#include "automation/automation_context.hpp"
#include "domain/client/manifest.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_services.hpp"
#include "platform/paths.hpp"

namespace velk {

/// Lends one adapter the host's automation, under the techniques that its manifest declares. What the adapter
/// holds here (handles, pasteboard transactions, hook inboxes, keep-awake) survives restarts of its process
/// and ends with the broker.
class TechniqueBroker : Pinned {
public:
    /// Hears of every request that passes the gate, before its params are decoded.
    using Observer = std::function<void(ClientTechnique, const AutomationContext&)>;

    /// Each hook inbox gets a folder in `hookRoot`, which need not exist yet. The adapter and the commands
    /// that it runs start through `children`.
    TechniqueBroker(EventLoop& loop, DesktopServices desktop, ChildProcesses& children,
                    std::set<ClientTechnique> allowedTechniques, Path hookRoot,
                    Observer techniqueObserver = {});
    /// Allows every technique, and keeps hook inboxes in the user's private temporary folder.
    TechniqueBroker(EventLoop& loop, DesktopServices desktop, ChildProcesses& children, const Paths& paths);
    ~TechniqueBroker();

    ChildProcesses& children() const { return children_; }

    static std::optional<ClientTechnique> techniqueForMethod(std::string_view method);

    /// Throws `AutomationError`, `JsonError` for params that do not decode, or `FileError`. Results that
    /// are built from many pieces (reads, hook events) stop at `maximumResultBytes` as written in JSON.
    Task<ClientValue> handle(std::string method, std::optional<ClientValue> params, AutomationContext context,
                             std::size_t maximumResultBytes = VELKAdapterLimits::maximumMessageBytes);

private:
    struct Techniques;

    ChildProcesses& children_;
    std::set<ClientTechnique> allowedTechniques_;
    Observer techniqueObserver_;
    std::unique_ptr<Techniques> techniques_;
};

} // namespace velk
