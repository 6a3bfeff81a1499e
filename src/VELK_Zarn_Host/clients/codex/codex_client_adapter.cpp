#include "VELK_Zarn_Host/clients/codex/codex_client_adapter.hpp"

#include "VELK_Zarn_Host/clients/codex/client_mapping.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "domain/client/built_in_manifests.hpp"

namespace velk {

CodexClientAdapter::CodexClientAdapter(HostContext context, DesktopServices desktop,
                                       TranscriptionEngine& transcription,
                                       std::function<bool()> sidebarOrderRequired,
                                       ClientRealtimeHandler joystick)
    : service_(context, desktop, transcription),
      joystick_(std::move(joystick)),
      snapshots_(service_.onSnapshot().subscribe([this](const CodexStateSnapshot&) { publishState(); })) {
    service_.setSidebarOrderRequired(std::move(sidebarOrderRequired));
}

const ClientManifest& CodexClientAdapter::manifest() const {
    return BuiltInClientManifests::codex();
}

ClientStateSnapshot CodexClientAdapter::state() const {
    return codexClientState(service_.snapshot());
}

void CodexClientAdapter::execute(const ClientAction& action, UUID requestID) {
    try {
        service_.perform(
            codexActionFor(action, service_.snapshot()), requestID,
            [this](const CodexActionResult& result) { publishResult(clientActionResult(result)); });
    } catch (const ClientActionError& error) {
        publishResult(refusal(action, requestID, error));
    }
}

Task<std::optional<ClientAsset>> CodexClientAdapter::asset(ClientAssetRequest request) {
    return service_.previewAssets().asset(request.clientID, request.token);
}

} // namespace velk
