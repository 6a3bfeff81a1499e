#pragma once

#include "base/error.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace velk {

/// The resident set in bytes, its peak since the last reset, or the current one.
inline double residentBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return std::stod(line.substr(field.size())) * 1024;
    return 0;
}

/// Runs `work` and reports the most memory it held above what was resident before it. A failure of the work
/// becomes the label.
inline void measurePeak(benchmark::State& state, const std::function<void()>& work) {
    double peak = 0;
    for (auto iteration : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = residentBytes("VmRSS:");
        try {
            work();
        } catch (const Error& error) {
            state.SetLabel(error.what());
        }
        peak = std::max(peak, residentBytes("VmHWM:") - before);
    }
    state.counters["peak MB"] = peak / 1e6;
}

} // namespace velk
