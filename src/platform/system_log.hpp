#pragma once

#include "base/utility.hpp"

#include <string_view>

namespace velk {

/// The operating system's log. Other programs can read it: nothing private goes in.
class SystemLog : Pinned {
public:
    enum class Level { debug, info, notice, error, fault };

    virtual ~SystemLog() = default;
    virtual void write(Level level, std::string_view category, std::string_view line) = 0;
};

} // namespace velk
