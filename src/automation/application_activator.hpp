#pragma once

#include "automation/automation_error.hpp"
#include "platform/workspace.hpp"

namespace velk {

struct ActivatedApplication {
    std::string bundleIdentifier;
    ProcessID processIdentifier = 0;
    std::optional<std::string> version;
    VELK_RECORD(ActivatedApplication, bundleIdentifier, processIdentifier, version);
};

class ApplicationActivator {
public:
    /// Does all of the activation when given: what it returns or throws passes through unchanged.
    using ActivationOverride = std::function<Task<ActivatedApplication>(std::string bundleIdentifier)>;

    explicit ApplicationActivator(Workspace& workspace, ActivationOverride activationOverride = nullptr)
        : workspace_(workspace), activationOverride_(std::move(activationOverride)) {}

    std::vector<ActivatedApplication> runningApplications() const;
    std::optional<ActivatedApplication> runningApplication(std::string_view bundleIdentifier) const;
    /// Starts the application if need be and brings it to the front. Throws `AutomationError`.
    Task<ActivatedApplication> activate(std::string bundleIdentifier) const;

private:
    Workspace& workspace_;
    ActivationOverride activationOverride_;
};

} // namespace velk
