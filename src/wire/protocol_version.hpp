#pragma once

#include "domain/link/versions.hpp"

namespace velk {

enum class ControllerProtocolCompatibility { compatible, localUpdateRequired, remoteUpdateRequired };

/// A peer that announces no range speaks only the major of its envelopes.
namespace ControllerProtocolVersion {

inline constexpr std::int64_t major = 37;
inline constexpr std::int64_t minor = 0;
inline constexpr std::int64_t minimumSupportedMajor = 36;
inline constexpr std::int64_t maximumSupportedMajor = major;
inline constexpr ControllerProtocolSupport supportedMajors{minimumSupportedMajor, maximumSupportedMajor};

ControllerProtocolCompatibility compatibility(std::int64_t peerMajor, std::int64_t peerMinor,
                                              const std::optional<ControllerProtocolSupport>& peerSupport);
std::optional<std::int64_t> negotiatedMajor(std::int64_t peerMajor,
                                            const std::optional<ControllerProtocolSupport>& peerSupport);
std::optional<std::int64_t> highestCommonMajor(std::int64_t localMinimum, std::int64_t localMaximum,
                                               std::int64_t peerMajor,
                                               const std::optional<ControllerProtocolSupport>& peerSupport);

} // namespace ControllerProtocolVersion

} // namespace velk
