#include "domain/notification/task_notification.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velk {
namespace {

/// The shortest text that reads back exactly, with a fraction and without an exponent.
std::string decimalText(double value) {
    constexpr std::size_t longestFixedDouble = 400;
    std::array<char, longestFixedDouble> digits{};
    std::string text(digits.data(),
                     std::to_chars(digits.begin(), digits.end(), value, std::chars_format::fixed).ptr);
    return std::isfinite(value) && value == std::trunc(value) ? text + ".0" : text;
}

} // namespace

bool ControllerNotificationPreferences::permits(TaskNotificationKind kind, const std::string& hostID) const {
    return isEnabled && enabledKinds.contains(kind) && !disabledHostIDs.contains(hostID);
}

bool ControllerNotificationSubscription::isWithinBounds() const {
    const auto& muted = preferences.disabledHostIDs;
    return (!apnsToken || apnsToken->size() <= maximumTokenBytes) && muted.size() <= maximumDisabledHostIDs &&
           std::ranges::all_of(muted, [](const std::string& id) { return id.size() <= maximumHostIDBytes; });
}

std::string TaskNotificationRoute::id() const {
    return fmt::format("{}:{}:{}:{}:{}", hostID, clientID.rawValue, resourceID, rawValue(kind),
                       decimalText(occurredAt.secondsSince1970));
}

TaskNotificationHostDisposition
TaskNotificationRoute::hostDisposition(const std::optional<std::string>& activeHostID,
                                       HostConnectionPhase connectionPhase) const {
    using enum TaskNotificationHostDisposition;
    if (activeHostID != hostID)
        return requestHostSwitch;
    return connectionPhase == HostConnectionPhase::connected ? open : waitForActiveHost;
}

} // namespace velk
