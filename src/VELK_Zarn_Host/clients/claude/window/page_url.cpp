#include "VELK_Zarn_Host/clients/claude/window/page_url.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"

namespace velk::claude {
namespace {

/// The components of the path, still encoded; none unless the URL is on Claude's web domain.
std::vector<std::string> route(std::string_view url) {
    static const Regex hostAndPath(R"(^[^:/?#]+://(?:[^/?#]*@)?([^:/?#]*)(?::\d*)?(/[^?#]*))");
    const auto groups = hostAndPath.search(url);
    if (!groups || (*groups)[1] != webDomain)
        return {};
    const auto components = text::split((*groups)[2], '/');
    return {components.begin(), components.end()};
}

} // namespace

std::optional<std::string> urlAttribute(const Element& element) {
    const auto value = element.rawAttributeValue("AXURL");
    if (const auto url = valueAs<AccessibilityURL>(value))
        return url->absoluteString;
    const auto spelled = valueAs<std::string>(value);
    return spelled && !spelled->empty() ? spelled : std::nullopt;
}

std::optional<std::string> sessionIDFromURL(std::string_view url) {
    const auto components = route(url);
    const auto marker = std::ranges::find(components, sessionRoute);
    return components.end() - marker < 2 ? std::nullopt : text::percentDecoded(*std::next(marker));
}

bool isNewChatURL(std::string_view url) {
    return route(url) == std::vector<std::string>{"new"};
}

} // namespace velk::claude
