#pragma once

#include "connectivity/relay/remote_protocol.hpp"

namespace velk {

/// The base address of a relay service. A query or fragment in it is dropped.
class RelayURL {
public:
    static std::optional<RelayURL> parse(std::string_view text);

    const std::string& string() const { return text_; }
    /// By RFC 3986: the reference replaces whatever follows the last "/" of the path.
    std::string resolving(std::string_view relativePath) const;
    /// Absent when the host id cannot be a segment of a path.
    std::optional<std::string> webSocketURL(std::string_view hostID, ControllerRemoteChannel channel) const;

private:
    RelayURL() = default;

    std::string text_;
    std::string scheme_;
    std::string authority_;
    std::string path_;
};

} // namespace velk
