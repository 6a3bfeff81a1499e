#pragma once

#include "base/identifier.hpp"
#include "base/time.hpp"

namespace velk {

namespace VELKAdapterProtocolVersion {
inline constexpr std::int64_t current = 1;
} // namespace VELKAdapterProtocolVersion

namespace VELKAdapterLimits {
/// One line of the channel, in either direction, without its line feed.
inline constexpr std::size_t maximumMessageBytes = 1 << 20;
inline constexpr std::size_t maximumBundleBytes = 64 << 20;
inline constexpr Duration startupTimeout = 5s;
inline constexpr Duration refreshTimeout = 10s;
inline constexpr Duration actionTimeout = 15s;
inline constexpr Duration maximumTechniqueTimeout = 30s;
/// How much of the beginning of an adapter's standard error is kept.
inline constexpr std::size_t maximumDiagnosticOutputBytes = 64 << 10;
/// A bundle's folder is named by its client's id followed by this.
inline constexpr std::string_view bundleExtension = ".velkzarnclient";
/// The longest client id whose bundle's folder name fits in a file name.
inline constexpr std::size_t maximumClientIDBytes = maximumIdentifierBytes - bundleExtension.size();
} // namespace VELKAdapterLimits

} // namespace velk
