#include "connectivity/bonjour_advertisement.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

namespace velk {

std::optional<BonjourHostAdvertisement>
BonjourHostAdvertisement::fromTXTDictionary(const Dictionary& entries) {
    const auto entry = [&](const char* key) {
        const std::string* value = lookUp(entries, key);
        return value ? *value : std::string();
    };
    const auto number = [&](const char* key, std::int64_t fallback) {
        return text::parseSignedInteger(entry(key)).value_or(fallback);
    };
    if (entry("id").empty())
        return std::nullopt;

    const std::int64_t major = number("major", ControllerProtocolVersion::major);
    BonjourHostAdvertisement advertisement{
        .hostID = entry("id"),
        .protocolMajor = major,
        .protocolMinor = number("minor", ControllerProtocolVersion::minor),
        .protocolSupport = {number("minMajor", major), number("maxMajor", major)},
        .isPairingAvailable = entry("pairing") == "1"};
    if (!entry("version").empty())
        advertisement.softwareVersion = {entry("version"), entry("build")};
    return advertisement;
}

BonjourHostAdvertisement::Dictionary BonjourHostAdvertisement::txtDictionary() const {
    Dictionary entries{{"id", hostID},
                       {"major", std::to_string(protocolMajor)},
                       {"minor", std::to_string(protocolMinor)},
                       {"minMajor", std::to_string(protocolSupport.minimumMajor)},
                       {"maxMajor", std::to_string(protocolSupport.maximumMajor)},
                       {"pairing", isPairingAvailable ? "1" : "0"}};
    if (softwareVersion) {
        entries["version"] = softwareVersion->version;
        entries["build"] = softwareVersion->build;
    }
    return entries;
}

std::string BonjourHostAdvertisement::instanceName(std::string_view name) {
    if (name.size() <= maximumInstanceNameBytes)
        return std::string(name);
    std::size_t end = maximumInstanceNameBytes;
    // Continuation bytes of UTF-8 are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return std::string(name.substr(0, end));
}

Bytes BonjourHostAdvertisement::txtRecord() const {
    Bytes record;
    for (const auto& [key, value] : txtDictionary()) {
        const std::string entry = key + "=" + value;
        if (entry.size() > std::numeric_limits<std::uint8_t>::max())
            continue;
        record.push_back(static_cast<std::uint8_t>(entry.size()));
        append(record, asBytes(entry));
    }
    return record;
}

} // namespace velk
