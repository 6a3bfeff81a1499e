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

    friend bool operator==(const BonjourHostAdvertisement&, const BonjourHostAdvertisement&) = default;
};

} // namespace velk
