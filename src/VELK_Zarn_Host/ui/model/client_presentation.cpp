#include "VELK_Zarn_Host/ui/model/client_presentation.hpp"

namespace velk {
namespace {

struct BuiltInClient {
    std::string_view id;
    const char* title;
    const char* symbol;
};

constexpr BuiltInClient builtInClients[] = {{"mac", "Mac", "desktopcomputer"},
                                            {"codex", "Codex", "apple.terminal"},
                                            {"claude", "Claude", "asterisk"},
                                            {"cursor", "Cursor", "cursorarrow"}};

} // namespace

ClientPresentation ClientPresentation::of(const ClientID& id,
                                          const std::vector<ExternalAdapterRecord>& installed) {
    if (const auto* client = findBy(builtInClients, &BuiltInClient::id, id.rawValue))
        return {client->title, client->symbol, HostSection{HostSection::Kind::client, id}};
    if (const auto* record = findBy(installed, &ExternalAdapterRecord::id, id)) {
        const ClientManifest& manifest = record->installed.manifest.client;
        return {manifest.displayName, manifest.symbol, HostSection{HostSection::Kind::customClient, id}};
    }
    return {id.rawValue, "questionmark.square.dashed"};
}

} // namespace velk
