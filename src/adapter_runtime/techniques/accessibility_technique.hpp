#pragma once

#include "adapter_runtime/techniques/requests.hpp"
#include "automation/accessibility_automation.hpp"

namespace velk {

/// "technique.accessibility", with the handles of the adapter's latest snapshot.
class AccessibilityTechnique {
public:
    explicit AccessibilityTechnique(Accessibility& accessibility) : automation_(accessibility) {}

    /// A snapshot larger than `maximumResultBytes`, as JSON, fails as too large.
    Task<ClientValue> run(AccessibilityTechniqueRequest request, std::size_t maximumResultBytes);

private:
    Task<ClientValue> snapshot(const AccessibilityTechniqueRequest& request, std::size_t maximumResultBytes);

    AccessibilityAutomation automation_;
};

} // namespace velk
