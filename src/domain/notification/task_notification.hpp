#pragma once

#include "domain/client/client_id.hpp"
#include "domain/link/host_link.hpp"

namespace velk {

VELK_ENUM(TaskNotificationKind, completion, attention, failure);
VELK_ENUM(TaskNotificationTapDestination, taskPreview, clientBoard);
VELK_ENUM(APNsEnvironment, sandbox, production);

enum class TaskNotificationHostDisposition { open, waitForActiveHost, requestHostSwitch };

struct ControllerNotificationPreferences {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    bool isEnabled = false;
    std::set<TaskNotificationKind> enabledKinds{
        TaskNotificationKind::completion, TaskNotificationKind::attention, TaskNotificationKind::failure};
    bool soundEnabled = false;
    TaskNotificationTapDestination tapDestination = TaskNotificationTapDestination::taskPreview;
    std::set<std::string> disabledHostIDs;

    static ControllerNotificationPreferences default_() { return {}; }
    bool permits(TaskNotificationKind kind, const std::string& hostID) const;

    VELK_RECORD(ControllerNotificationPreferences, version, isEnabled, enabledKinds, soundEnabled,
                tapDestination, disabledHostIDs);
};

struct ControllerNotificationSubscription {
    /// A push token is 32 bytes today, and may grow.
    static constexpr std::size_t maximumTokenBytes = 256;
    /// A phone paired with many hosts, each muted by its id.
    static constexpr std::size_t maximumDisabledHostIDs = 256;
    static constexpr std::size_t maximumHostIDBytes = 256;

    std::string deviceID;
    std::optional<Bytes> apnsToken;
    APNsEnvironment environment{};
    ControllerNotificationPreferences preferences;

    /// Whether it holds no more than the bounds above, which are what the host may store for a controller.
    bool isWithinBounds() const;

    VELK_RECORD(ControllerNotificationSubscription, deviceID, apnsToken, environment, preferences);
};

struct TaskNotificationRoute {
    std::string hostID;
    std::string hostName;
    ClientID clientID;
    std::string resourceID;
    std::string resourceTitle;
    TaskNotificationKind kind{};
    Date occurredAt;
    TaskNotificationTapDestination tapDestination{};

    /// The same for every delivery of one event.
    std::string id() const;
    /// What a tap on the notification does, given the host that the controller is using.
    TaskNotificationHostDisposition hostDisposition(const std::optional<std::string>& activeHostID,
                                                    HostConnectionPhase connectionPhase) const;

    VELK_RECORD(TaskNotificationRoute, hostID, hostName, clientID, resourceID, resourceTitle, kind,
                occurredAt, tapDestination);
};

/// A route, sealed with AES-GCM for its way through the push relay.
struct EncryptedPushEnvelopeV1 {
    std::int64_t version = 1;
    std::string hostID;
    Bytes nonce;
    Bytes ciphertext;
    Bytes tag;
    VELK_RECORD(EncryptedPushEnvelopeV1, version, hostID, nonce, ciphertext, tag);
};

} // namespace velk
