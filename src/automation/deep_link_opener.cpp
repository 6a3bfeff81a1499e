#include "automation/deep_link_opener.hpp"

#include "base/regex.hpp"

namespace velk {

Task<> DeepLinkOpener::open(std::string url, std::optional<std::set<std::string>> allowedSchemes) const {
    static const Regex schemePattern("^([A-Za-z][A-Za-z0-9+.-]*):");
    const auto groups = schemePattern.search(url);
    if (!groups)
        throw AutomationError(AutomationFailure::invalidRequest, "The URL has no scheme");

    const std::string& scheme = groups->back();
    if (allowedSchemes && !allowedSchemes->contains(scheme))
        throw AutomationError(AutomationFailure::invalidRequest, "URL scheme " + scheme + " is not allowed");
    if (!co_await workspace_.openURL(url))
        throw AutomationError(AutomationFailure::launchFailed, "macOS rejected the URL");
}

} // namespace velk
