#pragma once

#include "platform/system_log.hpp"

#include <string>

namespace velk {

class SyslogWriter final : public SystemLog {
public:
    explicit SyslogWriter(std::string identifier);
    ~SyslogWriter() override;

    void write(Level level, std::string_view category, std::string_view line) override;

private:
    /// `openlog` keeps the pointer.
    std::string identifier_;
};

} // namespace velk
