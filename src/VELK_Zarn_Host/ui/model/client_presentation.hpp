#pragma once

#include "VELK_Zarn_Host/clients/custom/external_adapter_manager.hpp"
#include "VELK_Zarn_Host/ui/model/navigation.hpp"

namespace velk {

/// How a client appears in a list.
struct ClientPresentation {
    std::string title;
    std::string symbol;
    /// Absent for a client that is neither built in nor installed.
    std::optional<HostSection> destination;

    static ClientPresentation of(const ClientID& id, const std::vector<ExternalAdapterRecord>& installed);
};

} // namespace velk
