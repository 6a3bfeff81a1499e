#pragma once

#include "base/bytes.hpp"
#include "domain/link/features.hpp"
#include "domain/link/versions.hpp"
#include "domain/mac/mac_result.hpp"

#include <set>

namespace velk {

/// Something that a host can do. Peers may name capabilities that this host does not know.
struct HelperCapability {
    std::string rawValue;

    static const HelperCapability applicationCatalog, launchApplication, focusApplication, systemVolume,
        systemMute, appIcons, peerToPeer, codexAppServer, codexThreads, codexThreadOpen, claudeDesktop,
        claudeSessions, claudeSessionOpen, localTranscription, codexRealtimeVoice, codexFastMode, keepAwake,
        backgroundTaskNotifications;

    static std::vector<HelperCapability> allCases();
    static std::set<HelperCapability> all();
    /// The same for every major so far.
    static std::set<HelperCapability> supported(std::int64_t /*protocolMajor*/) { return all(); }

    VELK_WRAPPER(HelperCapability);
};

/// How each side introduces itself on a connection.
struct DeviceHello {
    std::string deviceID;
    std::string deviceName;
    std::set<HelperCapability> capabilities;
    std::optional<ControllerSoftwareVersion> softwareVersion;
    std::optional<ControllerProtocolSupport> protocolSupport;
    std::optional<std::vector<ControllerFeatureSupport>> featureSupport;
    VELK_RECORD(DeviceHello, deviceID, deviceName, capabilities, softwareVersion, protocolSupport,
                featureSupport);
};

struct PairingRequest {
    std::string deviceID;
    std::string deviceName;
    std::string code;
    /// The key of the controller's later connections.
    Bytes persistentCredential;
    VELK_RECORD(PairingRequest, deviceID, deviceName, code, persistentCredential);
};

struct PairingResult {
    bool accepted = false;
    std::string helperID;
    std::string helperName;
    std::optional<ControllerActionFailure> failure;
    VELK_RECORD(PairingResult, accepted, helperID, helperName, failure);
};

} // namespace velk
