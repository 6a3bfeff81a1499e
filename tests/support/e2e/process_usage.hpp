#pragma once

#include "platform/child_process.hpp"

namespace velk::test {

/// What a running process holds and has used, as of each call.
struct ProcessUsage {
    ProcessID process;

    Duration processorTime() const;
    double residentMegabytes() const;
    std::size_t descriptorCount() const;
    std::size_t socketCount() const;
    /// The TCP connections that the process holds whose own end is on this port; listeners do not count.
    std::size_t connectionCount(std::uint16_t port) const;
    bool hasMapped(std::string_view name) const;

private:
    std::size_t countConnectionsOnce(std::uint16_t port) const;
};

} // namespace velk::test
