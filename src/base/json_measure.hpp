#pragma once

#include "base/limits.hpp"

#include <string_view>

namespace velk {

/// What a reader takes in from a JSON text: its bytes, the values it builds (each container counts as one,
/// as each member and element does; a key counts for nothing) and how many containers are open at once at
/// its deepest. Counted as `Json::parse` counts them, so that a writer can tell before sending whether its
/// reader will take the text.
struct JsonMeasure {
    std::size_t bytes = 0;
    std::size_t values = 0;
    std::size_t depth = 0;

    /// Whether `Json::parse` takes it, in a reader that takes at most `maximumBytes`.
    bool isReadable(std::size_t maximumBytes) const {
        return bytes <= maximumBytes && values <= JsonLimits::maximumValues &&
               depth <= JsonLimits::maximumDepth;
    }
};

/// Of well-formed text, such as any that this program writes; of other text the counts mean nothing.
JsonMeasure measureJson(std::string_view text);

} // namespace velk
