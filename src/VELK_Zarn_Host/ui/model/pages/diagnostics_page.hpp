#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/ui/model/dialogs.hpp"
#include "observability/diagnostics_operation.hpp"

#include <set>

namespace velk {

/// Lists the newest operations from its own copy of the events, so that a burst does not redraw it for each.
class DiagnosticsPage : Pinned {
public:
    DiagnosticsPage(HostContext context, Dialogs& dialogs, ChangeNotifier& changes);

    Form form();

private:
    void takeSnapshot();
    void filter();
    bool matches(const DiagnosticsOperation& operation) const;
    void appendRows(const DiagnosticsOperation& operation, std::vector<form::Row>& rows);
    std::vector<form::Item> tools();
    void exportEvents();
    Task<> save(Path file, ObservabilityEvents events);

    HostContext context_;
    Dialogs& dialogs_;
    ChangeNotifier& changes_;
    std::optional<ObservabilityDomain> domain_;
    std::string query_;
    std::vector<DiagnosticsOperation> operations_;
    std::vector<const DiagnosticsOperation*> visible_;
    std::set<std::string> expanded_;
    Timer nextSnapshot_;
    Subscription events_;
    TaskScope tasks_{context_.loop};
    /// The widgets keep their actions for a moment after the page has gone.
    Lifetime lifetime_;
};

} // namespace velk
