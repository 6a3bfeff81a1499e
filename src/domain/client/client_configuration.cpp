#include "domain/client/client_configuration.hpp"

#include "base/utility.hpp"

namespace velk {
namespace {

std::vector<ClientID> clientsInOrder(const ControllerClientConfiguration& configuration, bool enabled) {
    const std::set<ClientID> members(configuration.enabledClients.begin(),
                                     configuration.enabledClients.end());
    auto clients = configuration.orderedClients;
    std::erase_if(clients, [&](const ClientID& client) { return members.contains(client) != enabled; });
    return clients;
}

} // namespace

ControllerClientConfiguration::ControllerClientConfiguration(std::int64_t version,
                                                             std::vector<ClientID> orderedClients,
                                                             std::vector<ClientID> enabledClients,
                                                             std::uint64_t revision)
    : version(version),
      orderedClients(std::move(orderedClients)),
      enabledClients(std::move(enabledClients)),
      revision(revision) {
    normalize();
}

ControllerClientConfiguration ControllerClientConfiguration::default_() {
    const auto builtIns = ClientID::allCases();
    const std::vector clients(builtIns.begin(), builtIns.end());
    return {currentVersion, clients, clients, 0};
}

ControllerClientConfiguration
ControllerClientConfiguration::merged(const ControllerClientConfiguration& local,
                                      const ControllerClientConfiguration& remote) {
    return local.revision < remote.revision ? remote : local;
}

bool ControllerClientConfiguration::isEnabled(const ClientID& client) const {
    return contains(enabledClients, client);
}

std::vector<ClientID> ControllerClientConfiguration::enabledClientsInOrder() const {
    return clientsInOrder(*this, true);
}

std::vector<ClientID> ControllerClientConfiguration::disabledClientsInOrder() const {
    return clientsInOrder(*this, false);
}

std::optional<ClientID>
ControllerClientConfiguration::adjacentEnabledClient(const std::optional<ClientID>& current,
                                                     std::int64_t direction) const {
    auto clients = enabledClientsInOrder();
    if (clients.empty())
        return std::nullopt;
    if (direction < 0)
        std::ranges::reverse(clients);
    const auto position = std::find(clients.begin(), clients.end(), current);
    return clients.end() - position < 2 ? clients.front() : *std::next(position);
}

bool ControllerClientConfiguration::isWithinBounds() const {
    const auto fits = [](const std::vector<ClientID>& clients) {
        return clients.size() <= maximumClients && std::ranges::all_of(clients, [](const ClientID& client) {
                   return client.rawValue.size() <= maximumClientIDBytes;
               });
    };
    return fits(orderedClients) && fits(enabledClients);
}

void ControllerClientConfiguration::normalize() {
    std::set<ClientID> known;
    std::erase_if(orderedClients, [&](const ClientID& client) { return !known.insert(client).second; });
    std::erase_if(enabledClients, [&](const ClientID& client) { return known.erase(client) == 0; });
}

void ControllerClientConfiguration::setEnabled(bool enabled, ClientID client) {
    if (enabled == isEnabled(client))
        return;
    std::erase(orderedClients, client);
    if (enabled) {
        enabledClients.push_back(client);
        const auto firstDisabled =
            std::ranges::find_if(orderedClients, [&](const ClientID& other) { return !isEnabled(other); });
        orderedClients.insert(firstDisabled, std::move(client));
    } else {
        std::erase(enabledClients, client);
        orderedClients.push_back(std::move(client));
    }
    normalize();
}

void ControllerClientConfiguration::moveEnabledClients(const std::set<std::size_t>& sources,
                                                       std::int64_t destination) {
    const auto enabled = enabledClientsInOrder();
    if (!sources.empty() && *sources.rbegin() >= enabled.size())
        return;
    std::vector<ClientID> before, moving, after;
    for (std::size_t offset = 0; offset < enabled.size(); ++offset) {
        auto& group = sources.contains(offset) ? moving : std::cmp_less(offset, destination) ? before : after;
        group.push_back(enabled[offset]);
    }
    for (const auto& group : {moving, after, disabledClientsInOrder()})
        before.insert(before.end(), group.begin(), group.end());
    orderedClients = std::move(before);
    normalize();
}

Json JsonCoder<ControllerClientConfiguration>::encode(const ControllerClientConfiguration& value,
                                                      const JsonOptions& options) {
    return coding::RecordCoder<ControllerClientConfiguration>::encode(value, options);
}

void JsonCoder<ControllerClientConfiguration>::write(JsonWriter& writer,
                                                     const ControllerClientConfiguration& value,
                                                     const JsonOptions& options) {
    writer.beginObject();
    coding::writeMember(writer, "version", value.version, options);
    coding::writeMember(writer, "orderedClients", value.orderedClients, options);
    coding::writeMember(writer, "enabledClients", value.enabledClients, options);
    coding::writeMember(writer, "revision", value.revision, options);
    writer.endObject();
}

ControllerClientConfiguration JsonCoder<ControllerClientConfiguration>::decode(const Json& json,
                                                                               const JsonOptions& options) {
    auto configuration = coding::RecordCoder<ControllerClientConfiguration>::decode(json, options);
    configuration.normalize();
    return configuration;
}

} // namespace velk
