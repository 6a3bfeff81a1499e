#pragma once

#include "base/describe.hpp"
#include "base/hash.hpp"

#include <string>
#include <vector>

namespace velk {

struct ComposerOption {
    std::string id;
    std::string title;
    VELK_RECORD(ComposerOption, id, title);
};

/// A control beside an agent's composer, with its menu.
struct ComposerControl {
    std::string id;
    std::string title;
    std::string symbol;
    std::vector<ComposerOption> options;
    VELK_RECORD(ComposerControl, id, title, symbol, options);
};

struct ReasoningEffort {
    std::string id;
    std::string title;

    static ReasoningEffort low() { return {"low", "Low"}; }
    static ReasoningEffort medium() { return {"medium", "Medium"}; }
    static ReasoningEffort high() { return {"high", "High"}; }
    static ReasoningEffort max() { return {"max", "Max"}; }
    static std::vector<ReasoningEffort> defaultOptions() { return {low(), medium(), high(), max()}; }

    VELK_RECORD(ReasoningEffort, id, title);
};

} // namespace velk

/// Over `id`, then `title`.
template <>
struct std::hash<velk::ReasoningEffort> : velk::RecordHash<velk::ReasoningEffort> {};
