#pragma once

#include "base/files.hpp"
#include "platform/system_log.hpp"

#include <string>

namespace velk {

/// Lines for the system log daemon, sent without ever waiting for it: a line it has no room for is dropped,
/// and the next one that it takes says how many were.
class SyslogWriter final : public SystemLog {
public:
    explicit SyslogWriter(std::string identifier, std::string socketPath = "/dev/log");

    void write(Level level, std::string_view category, std::string_view line) override;

    std::size_t droppedCount() const { return dropped_; }

private:
    bool send(int priority, std::string_view message);
    void connect();

    std::string identifier_;
    std::string socketPath_;
    FileDescriptor socket_;
    /// Since the last line that was taken.
    std::size_t dropped_ = 0;
};

} // namespace velk
