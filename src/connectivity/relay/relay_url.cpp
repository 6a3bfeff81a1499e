#include "connectivity/relay/relay_url.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {

std::optional<RelayURL> RelayURL::parse(std::string_view text) {
    static const Regex form(R"(\A([A-Za-z][A-Za-z0-9+.-]*)://([^/?#\s]+)([^?#\s]*)(?:[?#]\S*)?\z)");
    const auto parts = form.search(text);
    if (!parts || !text::isURLReference(text))
        return std::nullopt;
    RelayURL url;
    url.text_ = text;
    url.scheme_ = (*parts)[1];
    url.authority_ = (*parts)[2];
    url.path_ = (*parts)[3];
    return url;
}

std::string RelayURL::resolving(std::string_view relativePath) const {
    return fmt::format("{}://{}{}/{}", scheme_, authority_, path_.substr(0, path_.rfind('/')), relativePath);
}

std::optional<std::string> RelayURL::webSocketURL(std::string_view hostID,
                                                  ControllerRemoteChannel channel) const {
    const auto segment = text::pathSegment(hostID);
    if (!segment)
        return std::nullopt;
    return fmt::format("{}://{}{}{}v1/relay/{}{}", scheme_ == "http" ? "ws" : "wss", authority_, path_,
                       path_.ends_with('/') ? "" : "/", *segment,
                       channel == ControllerRemoteChannel::desktopPreview ? "/desktop-preview" : "");
}

} // namespace velk
