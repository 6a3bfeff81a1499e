#pragma once

#include "adapter_runtime/techniques/requests.hpp"
#include "automation/accessibility_automation.hpp"

namespace velk {

/// "technique.accessibility", with the handles of the adapter's latest snapshot.
class AccessibilityTechnique {
public:
    explicit AccessibilityTechnique(Accessibility& accessibility) : automation_(accessibility) {}

    Task<ClientValue> run(AccessibilityTechniqueRequest request);

private:
    Task<ClientValue> snapshot(const AccessibilityTechniqueRequest& request);

    AccessibilityAutomation automation_;
};

} // namespace velk
