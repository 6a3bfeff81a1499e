#pragma once

#include "VELK_Zarn_Host/clients/claude/service/integration_service.hpp"
#include "VELK_Zarn_Host/core/host_client_adapter.hpp"

namespace velk {

/// Presents Claude Desktop to the server as the client "claude".
class ClaudeClientAdapter final : public HostClientAdapter {
public:
    /// `sidebarOrderRequired` says whether some controller wants its task keys in the sidebar's order.
    ClaudeClientAdapter(HostContext context, DesktopServices desktop,
                        std::function<bool()> sidebarOrderRequired, ClientRealtimeHandler joystick);

    const claude::ClaudeDesktopIntegrationService& service() const { return service_; }

    const ClientManifest& manifest() const override;
    ClientStateSnapshot state() const override;
    std::uint64_t mappingRevision() const override { return service_.snapshot().mappingRevision; }

    void start() override { service_.start(); }
    void stop() override { service_.stop(); }
    void refresh() override { service_.refresh(); }

    void execute(const ClientAction& action, UUID requestID) override;
    void realtime(const ClientRealtimeAction& action) override { joystick_(action); }
    Task<std::optional<ClientAsset>> asset(ClientAssetRequest request) override;
    DictationTarget* dictationTarget() override { return &service_; }

private:
    claude::ClaudeDesktopIntegrationService service_;
    ClientRealtimeHandler joystick_;
    Subscription snapshots_;
    Subscription results_;
};

} // namespace velk
