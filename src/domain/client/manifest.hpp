#pragma once

#include "base/codec.hpp"
#include "domain/board/behavior.hpp"
#include "domain/board/surface.hpp"
#include "domain/client/client_id.hpp"
#include "domain/client/client_value.hpp"

namespace velk {

VELK_ENUM(ClientIntegrationKind, native, pinnedPrivate);
VELK_ENUM(ClientTechnique, inputInjection, accessibilityAutomation, osAPIs, cli, URLs, localServers,
          storageInspection, customHooks);
VELK_ENUM(ClientSettingKind, toggle, choice, text, secureText);
VELK_ENUM(ClientResourceLayout, rankedApplications);

namespace ClientPresentationMetadataKey {
inline constexpr char resourceLayout[] = "resourceLayout";
inline constexpr char touchArtwork[] = "touchArtwork";
inline constexpr char touchArtworkAnimation[] = "touchArtworkAnimation";
} // namespace ClientPresentationMetadataKey

struct ClientVersionPolicy {
    /// Empty accepts every version.
    std::set<std::string> exactVersions;

    bool accepts(const std::optional<std::string>& version) const;

    VELK_RECORD(ClientVersionPolicy, exactVersions);
};

struct ClientTestedConfiguration {
    std::string desktopVersion;
    std::optional<std::string> desktopBuild;
    std::optional<std::string> hostVersion;
    std::optional<std::string> hostBuild;
    /// yyyy-MM-dd
    std::string testedAt;
    VELK_RECORD(ClientTestedConfiguration, desktopVersion, desktopBuild, hostVersion, hostBuild, testedAt);
};

struct ClientOption {
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    bool isAvailable = true;
    VELK_RECORD(ClientOption, id, title, detail, isAvailable);
};

struct ClientSettingDescriptor {
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    ClientSettingKind kind{};
    std::optional<ClientValue> defaultValue;
    std::vector<ClientOption> options;
    VELK_RECORD(ClientSettingDescriptor, id, title, detail, kind, defaultValue, options);
};

/// What a client integration tells a controller about itself.
struct ClientManifest {
    ClientID id;
    std::string displayName;
    std::string subtitle;
    std::string symbol;
    ControllerSurfaceStyle surfaceStyle{};
    std::set<ControllerCapability> capabilities;
    std::vector<ControlBehaviorDescriptor> behaviors;
    ClientIntegrationKind integrationKind{};
    ClientVersionPolicy versionPolicy;
    std::map<ControlID, ControlBehaviorAssignment> defaultAssignments;
    std::vector<ClientSettingDescriptor> settings;
    std::set<ClientTechnique> techniques;
    std::map<std::string, ClientValue> presentationMetadata;
    std::optional<std::string> adapterVersion;
    std::optional<ClientTestedConfiguration> testedConfiguration;
    VELK_DEFAULTED(presentationMetadata);
    VELK_RECORD(ClientManifest, id, displayName, subtitle, symbol, surfaceStyle, capabilities, behaviors,
                integrationKind, versionPolicy, defaultAssignments, settings, techniques,
                presentationMetadata, adapterVersion, testedConfiguration);
};
VELK_CODER(ClientManifest);

} // namespace velk
