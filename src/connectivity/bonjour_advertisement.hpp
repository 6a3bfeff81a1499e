#pragma once

#include "base/bytes.hpp"
#include "wire/protocol_version.hpp"

#include <map>

namespace velk {

/// What a controller learns about a host before it connects.
struct BonjourHostAdvertisement {
    using Dictionary = std::map<std::string, std::string>;

    std::string hostID;
    std::int64_t protocolMajor = ControllerProtocolVersion::major;
    std::int64_t protocolMinor = ControllerProtocolVersion::minor;
    ControllerProtocolSupport protocolSupport = ControllerProtocolVersion::supportedMajors;
    bool isPairingAvailable = false;
    std::optional<ControllerSoftwareVersion> softwareVersion;

    /// Absent without an "id". Any other entry that is missing or malformed has a default.
    static std::optional<BonjourHostAdvertisement> fromTXTDictionary(const Dictionary& entries);

    Dictionary txtDictionary() const;
    /// An entry of more than 255 bytes is left out.
    Bytes txtRecord() const;

    /// A DNS-SD instance name holds at most 63 bytes, and a host's name may have 64: it is cut at the end of
    /// the last character that fits.
    static std::string instanceName(std::string_view name);
    static constexpr std::size_t maximumInstanceNameBytes = 63;

    friend bool operator==(const BonjourHostAdvertisement&, const BonjourHostAdvertisement&) = default;
};

} // namespace velk
