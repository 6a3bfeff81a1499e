#pragma once

#include <algorithm>
#include <vector>

namespace velk {

/// `quantile` is from 0 to 1. Zero for an empty list.
template <typename Sample>
Sample percentile(std::vector<Sample> samples, double quantile) {
    if (samples.empty())
        return {};
    std::ranges::sort(samples);
    return samples.at(static_cast<std::size_t>(quantile * static_cast<double>(samples.size() - 1)));
}

} // namespace velk
