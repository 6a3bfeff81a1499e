#pragma once

#include <cstddef>

namespace velk {

/// What any JSON that the host reads may hold, whoever wrote it.
namespace JsonLimits {
/// Far deeper than any message, manifest or settings file nests, and shallow enough that walking a document
/// recursively cannot run out of stack.
inline constexpr std::size_t maximumDepth = 512;
/// What one document may build: far more than any message or manifest holds, and a few hundred megabytes
/// at most.
inline constexpr std::size_t maximumValues = 1'000'000;
} // namespace JsonLimits

} // namespace velk
