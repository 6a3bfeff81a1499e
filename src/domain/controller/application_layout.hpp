#pragma once

#include "base/describe.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velk {

VELK_ENUM(MacApplicationSlotPhase, unassigned, disconnected, ready, launching, active, failed);
VELK_ENUM(MacApplicationLayoutMode, dock, recent, custom);

std::string_view title(MacApplicationLayoutMode mode);

/// The phase of an assigned slot once the active application is known.
MacApplicationSlotPhase reflectingActiveApplication(MacApplicationSlotPhase current,
                                                    const std::string& bundleIdentifier,
                                                    const std::optional<std::string>& activeBundleIdentifier);

struct MacApplicationSlot {
    std::int64_t id = 0;
    std::optional<std::string> bundleIdentifier;
    std::string displayName;
    MacApplicationSlotPhase phase{};
    bool operator==(const MacApplicationSlot&) const = default;
};

/// Bundle identifiers by slot number.
using MacApplicationAssignments = std::map<std::int64_t, std::string>;

namespace MacApplicationLayoutResolver {

/// One entry for each of `limit` slots, from the source that `mode` names.
std::vector<std::optional<std::string>> bundleIdentifiers(MacApplicationLayoutMode mode,
                                                          const std::vector<std::string>& dock,
                                                          const std::vector<std::string>& recent,
                                                          const MacApplicationAssignments& custom,
                                                          std::int64_t limit);

} // namespace MacApplicationLayoutResolver

} // namespace velk
