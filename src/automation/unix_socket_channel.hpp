#pragma once

#include "automation/automation_error.hpp"
#include "base/files.hpp"
#include "base/task.hpp"

namespace velk {

/// A client's connection to a Unix stream socket, without framing. Time-outs are in seconds, at most 30.
/// Operations throw `AutomationError`, `FileError` for the system's own failures, or `CancellationError`.
/// Closing or destroying the channel ends those that are waiting.
class UnixSocketChannel : Pinned {
public:
    explicit UnixSocketChannel(Path path) : path_(std::move(path)) {}
    ~UnixSocketChannel() { close(); }

    Task<> connect(double timeout);
    /// Concurrent sends never interleave. One that times out or is cancelled breaks the connection.
    Task<> send(std::string bytes, double timeout);
    /// At least one byte, or none once the peer has closed its side.
    Task<std::string> receive(std::int64_t maximumBytes);
    void close();

private:
    class Connection;

    Path path_;
    std::shared_ptr<Connection> connection_;
};

} // namespace velk
