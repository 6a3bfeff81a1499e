#include "automation/application_activator.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

ActivatedApplication summary(const RunningApplication& application) {
    return {application.bundleIdentifier, application.processIdentifier, application.version};
}

} // namespace

std::vector<ActivatedApplication> ApplicationActivator::runningApplications() const {
    std::vector<ActivatedApplication> applications;
    std::ranges::transform(workspace_.runningApplications(), std::back_inserter(applications), summary);
    return applications;
}

std::optional<ActivatedApplication>
ApplicationActivator::runningApplication(std::string_view bundleIdentifier) const {
    const auto running = workspace_.runningApplication(bundleIdentifier);
    return running ? std::optional(summary(*running)) : std::nullopt;
}

Task<ActivatedApplication> ApplicationActivator::activate(std::string bundleIdentifier) const {
    // Copied: the activator may go while the task is suspended, and a coroutine's captures with it.
    if (const ActivationOverride activation = activationOverride_)
        co_return co_await activation(std::move(bundleIdentifier));
    Workspace& workspace = workspace_;
    auto running = workspace.runningApplication(bundleIdentifier);
    if (!running) {
        co_await workspace.installedApplicationsRead();
        const auto installed = workspace.installedApplication(bundleIdentifier);
        if (!installed)
            throw AutomationError(AutomationFailure::targetUnavailable,
                                  fmt::format("Application {} is not installed", bundleIdentifier));
        try {
            running = co_await workspace.launch(*installed);
        } catch (const Error& error) {
            throw AutomationError(
                AutomationFailure::launchFailed,
                fmt::format("Application {} could not be activated: {}", bundleIdentifier, error.what()));
        }
    }
    workspace.activate(running->processIdentifier);
    co_return summary(*running);
}

} // namespace velk
