#include "platform/workspace.hpp"

namespace velk {

std::optional<RunningApplication> Workspace::runningApplication(std::string_view bundleIdentifier) {
    const auto running = runningApplications();
    const auto* found = findBy(running, &RunningApplication::bundleIdentifier, bundleIdentifier);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<std::string> Workspace::frontmostBundleIdentifier() {
    const auto frontmost = frontmostApplication();
    return frontmost ? std::optional(frontmost->bundleIdentifier) : std::nullopt;
}

} // namespace velk
