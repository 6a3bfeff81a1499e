#include "VELK_Zarn_Host/clients/claude/claude_client_adapter.hpp"

#include "VELK_Zarn_Host/clients/claude/client_mapping.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "domain/client/built_in_manifests.hpp"

namespace velk {

ClaudeClientAdapter::ClaudeClientAdapter(HostContext context, DesktopServices desktop,
                                         std::function<bool()> sidebarOrderRequired,
                                         ClientRealtimeHandler joystick)
    : service_(context, desktop, std::move(sidebarOrderRequired)),
      joystick_(std::move(joystick)),
      snapshots_(service_.onSnapshot().subscribe([this](const ClaudeStateSnapshot&) { publishState(); })),
      results_(service_.onActionResult().subscribe(
          [this](const ClaudeActionResult& result) { publishResult(clientActionResult(result)); })) {}

const ClientManifest& ClaudeClientAdapter::manifest() const {
    return BuiltInClientManifests::claude();
}

ClientStateSnapshot ClaudeClientAdapter::state() const {
    return claudeClientState(service_.snapshot());
}

void ClaudeClientAdapter::execute(const ClientAction& action, UUID requestID) {
    try {
        service_.perform(claudeActionFor(action, service_.snapshot()), requestID);
    } catch (const ClientActionError& error) {
        publishResult(refusal(action, requestID, error));
    }
}

Task<std::optional<ClientAsset>> ClaudeClientAdapter::asset(ClientAssetRequest request) {
    return service_.previewAssets().asset(request.clientID, request.token);
}

} // namespace velk
