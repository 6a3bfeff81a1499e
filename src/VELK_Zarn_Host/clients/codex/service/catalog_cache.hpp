#pragma once

// The last known tasks, which the keys show from launch until the first listing arrives.

#include "domain/agent/codex_state.hpp"
#include "platform/user_defaults.hpp"

namespace velk {

/// An empty list leaves the cache as it is.
void storeTaskCatalogCache(UserDefaults& defaults, const std::vector<CodexThreadDescriptor>& slots);
std::vector<CodexThreadDescriptor> restoreTaskCatalogCache(const UserDefaults& defaults);

} // namespace velk
