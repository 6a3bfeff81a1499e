#include "VELK_Zarn_Host/server/client_catalog.hpp"

#include "VELK_Zarn_Host/server/sendable.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

constexpr char configurationKey[] = "hostClientConfiguration.v1";
constexpr std::uint64_t lastRevision = std::numeric_limits<std::uint64_t>::max();

ClientStateSnapshot placeholderState(const ClientManifest& manifest) {
    ClientStateSnapshot state{.clientID = manifest.id,
                              .servicePhase = ClientServicePhase::unavailable,
                              .detail = "This client is not running"};
    for (const ControlBehaviorDescriptor& behavior : manifest.behaviors)
        state.behaviorStates[behavior.id] = {.behaviorID = behavior.id, .isAvailable = false};
    return state;
}

/// What an earlier version may have stored whole: past the bounds, the default takes its place, newer than it
/// so that the controllers take it too, and stored so that it no longer takes the room of other settings.
ControllerClientConfiguration storedConfiguration(UserDefaults& defaults) {
    const auto stored = defaults.getEncoded<ControllerClientConfiguration>(configurationKey);
    if (!stored || stored->isWithinBounds())
        return stored.value_or(ControllerClientConfiguration::default_());
    auto replaced = ControllerClientConfiguration::default_();
    replaced.revision = stored->revision;
    if (replaced.revision < lastRevision)
        replaced.bumpRevision();
    try {
        defaults.setEncoded(configurationKey, replaced);
    } catch (const FileError&) {
        // It shrinks what is stored, which a full store still takes; a failing disk writes it later.
    }
    return replaced;
}

} // namespace

ClientCatalog::ClientCatalog(RoutingContext context, ChangeNotifier& changes)
    : context_(context),
      changes_(changes),
      configuration_(changes, storedConfiguration(context.defaults)),
      catalogChanges_(context.clients.onCatalogChange().subscribe([this] { catalogChanged(); })),
      removals_(
          context.clients.onRemoval().subscribe([this](const ClientID& id) { sendableStates_.erase(id); })),
      stateChanges_(context.clients.onState().subscribe(
          [this](const ClientStateSnapshot& state, const ClientManifest& manifest) {
              const ClientStateSnapshot& sendable = sendableStates_[manifest.id] =
                  Sendable::state(state, manifest);
              context_.sessions.broadcast(wire_payload::ClientState{sendable});
              changes_.notify();
          })) {}

std::vector<ClientManifest> ClientCatalog::manifests() const {
    std::map<ClientID, const ClientManifest*> byID;
    for (const auto& [id, adapter] : context_.clients.adapters())
        byID[id] = &adapter->manifest();
    for (const ClientManifest& installed : context_.clients.installedManifests())
        byID[installed.id] = &installed;

    std::vector<ClientManifest> catalog;
    for (const auto& [id, manifest] : byID)
        catalog.push_back(tested_.applyTestedConfiguration(*manifest));
    std::ranges::stable_sort(catalog, text::collatesBefore, &ClientManifest::displayName);
    return catalog;
}

std::optional<ClientManifest> ClientCatalog::manifest(const ClientID& id) const {
    if (const auto* installed = findBy(context_.clients.installedManifests(), &ClientManifest::id, id))
        return *installed;
    const auto adapter = context_.clients.find(id);
    return adapter ? std::optional(tested_.applyTestedConfiguration(adapter->manifest())) : std::nullopt;
}

bool ClientCatalog::contains(const ClientID& id) const {
    return context_.clients.find(id) ||
           findBy(context_.clients.installedManifests(), &ClientManifest::id, id);
}

std::vector<ClientStateSnapshot> ClientCatalog::states() const {
    std::vector<ClientStateSnapshot> states;
    for (const ClientManifest& manifest : manifests()) {
        const auto adapter = context_.clients.find(manifest.id);
        states.push_back(adapter ? sendableState(*adapter) : placeholderState(manifest));
    }
    return states;
}

ClientStateSnapshot ClientCatalog::sendableState(const HostClientAdapter& adapter) const {
    const ClientManifest& manifest = adapter.manifest();
    auto found = sendableStates_.find(manifest.id);
    if (found == sendableStates_.end())
        found = sendableStates_.emplace(manifest.id, Sendable::state(adapter.state(), manifest)).first;
    return found->second;
}

void ClientCatalog::updateConfiguration(ControllerClientConfiguration edited) {
    edited.revision = configuration_->revision;
    if (edited == *configuration_)
        return;
    // The last revision has no successor, and wrapping to 0 would put the host below every controller.
    if (edited.revision < lastRevision)
        edited.bumpRevision();
    adopt(std::move(edited));
}

void ClientCatalog::applyConfiguration(const ControllerClientConfiguration& received) {
    // The host's next change needs a revision above it. What is stored, and read at every start, stays small.
    if (received.revision > configuration_->revision && received.revision < lastRevision &&
        received.revision - configuration_->revision <= largestRevisionStep && received.isWithinBounds())
        adopt(received);
}

void ClientCatalog::sendTo(HostSession& session) const {
    session.send(wire_payload::ClientCatalog{Sendable::catalog(manifests())});
    session.send(wire_payload::ClientConfiguration{*configuration_});
    for (ClientStateSnapshot& state : states())
        session.send(wire_payload::ClientState{std::move(state)});
}

void ClientCatalog::catalogChanged() {
    // A manifest may have changed, and with it what a failed state lists.
    sendableStates_.clear();
    // A client whose manifest cannot be sent is not there for the controllers, nor in their configuration.
    std::vector<ClientManifest> catalog = Sendable::catalog(manifests());
    if (!catalog.empty())
        reconcileConfiguration(catalog);
    context_.sessions.broadcast(wire_payload::ClientCatalog{std::move(catalog)});
    for (ClientStateSnapshot& state : states())
        context_.sessions.broadcast(wire_payload::ClientState{std::move(state)});
    changes_.notify();
}

void ClientCatalog::reconcileConfiguration(const std::vector<ClientManifest>& catalog) {
    ControllerClientConfiguration edited = *configuration_;
    const auto isGone = [&](const ClientID& id) { return !findBy(catalog, &ClientManifest::id, id); };
    std::erase_if(edited.orderedClients, isGone);
    std::erase_if(edited.enabledClients, isGone);
    for (const ClientManifest& manifest : catalog) {
        if (!velk::contains(edited.orderedClients, manifest.id)) {
            edited.orderedClients.push_back(manifest.id);
            edited.enabledClients.push_back(manifest.id);
        }
    }
    updateConfiguration(std::move(edited));
}

void ClientCatalog::adopt(ControllerClientConfiguration configuration) {
    configuration_ = std::move(configuration);
    try {
        context_.defaults.setEncoded(configurationKey, *configuration_);
    } catch (const FileError&) {
        // The settings are full: it holds until the next start, and the controllers still get it.
    }
    context_.sessions.broadcast(wire_payload::ClientConfiguration{*configuration_});
}

} // namespace velk
