#pragma once

#include "VELK_Zarn_Host/clients/codex/codex_integration_service.hpp"
#include "VELK_Zarn_Host/core/host_client_adapter.hpp"

namespace velk {

/// Presents the Codex service to the server as the client "codex".
class CodexClientAdapter final : public HostClientAdapter {
public:
    /// `sidebarOrderRequired` says whether some controller wants its task keys in the sidebar's order.
    CodexClientAdapter(HostContext context, DesktopServices desktop, TranscriptionEngine& transcription,
                       std::function<bool()> sidebarOrderRequired, ClientRealtimeHandler joystick);

    CodexIntegrationService& service() { return service_; }

    const ClientManifest& manifest() const override;
    ClientStateSnapshot state() const override;
    std::uint64_t mappingRevision() const override { return service_.snapshot().mappingRevision; }

    void start() override { service_.start(); }
    void stop() override { service_.stop(); }
    void refresh() override { service_.refreshTaskCatalog(); }

    void execute(const ClientAction& action, UUID requestID) override;
    void realtime(const ClientRealtimeAction& action) override { joystick_(action); }
    Task<std::optional<ClientAsset>> asset(ClientAssetRequest request) override;

private:
    CodexIntegrationService service_;
    ClientRealtimeHandler joystick_;
    Subscription snapshots_;
};

} // namespace velk
