#include "automation/unix_socket_channel.hpp"

#include "automation/pipe_io.hpp"
#include "base/lanes.hpp"
#include "base/promise.hpp"

#include <sys/socket.h>
#include <sys/un.h>

namespace velk {
namespace {

using enum EventLoop::Readiness;

constexpr double maximumTimeout = 30;
constexpr std::int64_t maximumReceiveBytes = 1 << 20;
/// A listener with a full backlog gives no sign when it has room again.
constexpr Duration connectRetryInterval = 20ms;

bool isValidTimeout(double seconds) {
    return seconds > 0 && seconds <= maximumTimeout;
}

} // namespace

/// Operations share it with the channel, so they can wind up after the channel has gone.
class UnixSocketChannel::Connection {
public:
    Connection(EventLoop& loop, Path path)
        : path_(std::move(path)),
          socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)),
          sends_(loop, {.count = 256, .bytes = 0}),
          receives_(loop, {.count = 256, .bytes = 0}) {
        if (!socket_)
            throw FileError("connect to", path_);
    }

    /// Whether it has been forgotten, as opposed to merely broken.
    bool isClosed() const { return isClosed_; }

    void close() {
        isClosed_ = true;
        cancel();
    }

    Task<> connect() {
        sockaddr_un address{.sun_family = AF_UNIX};
        if (path_.native().size() >= sizeof address.sun_path)
            throw FileError("connect to", path_, std::errc::filename_too_long);
        std::ranges::copy(path_.native(), address.sun_path);

        throwIfCancelled();
        while (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno != EAGAIN)
                throw FileError("connect to", path_);
            co_await sleepFor(connectRetryInterval);
            throwIfCancelled();
        }
    }

    /// Only a send that is given up, by its time-out or its caller, breaks the connection: after half a
    /// message the peer could make no sense of the next. A failure of the socket itself leaves what has
    /// arrived to be read.
    Task<> send(std::string_view bytes) {
        const auto turn = co_await sends_.acquire();
        try {
            for (;;) {
                throwIfCancelled();
                bytes.remove_prefix(writeAvailable(socket_, bytes, path_));
                if (bytes.empty())
                    co_return;
                co_await waitUntilReady(socket_.get(), writable);
            }
        } catch (const CancellationError&) {
            cancel();
            throw;
        }
    }

    Task<std::string> receive(std::size_t limit) {
        const auto turn = co_await receives_.acquire();
        for (;;) {
            // Waiting first, even when there is data, keeps a peer that never pauses from holding the loop.
            co_await waitUntilReady(socket_.get(), readable);
            throwIfCancelled();
            if (auto bytes = readAvailable(socket_, limit, path_))
                co_return std::move(*bytes);
        }
    }

private:
    /// Shutting the socket down wakes whatever waits on it.
    void cancel() {
        isCancelled_ = true;
        ::shutdown(socket_.get(), SHUT_RDWR);
    }

    void throwIfCancelled() const {
        if (isCancelled_)
            throw AutomationError(AutomationFailure::cancelled, "The endpoint was cancelled");
    }

    Path path_;
    FileDescriptor socket_;
    SerialLane sends_;
    SerialLane receives_;
    bool isCancelled_ = false;
    bool isClosed_ = false;
};

Task<> UnixSocketChannel::connect(double timeout) {
    if (connection_ || path_.empty() || contains(path_.native(), '\0') || !isValidTimeout(timeout))
        throw AutomationError(AutomationFailure::invalidRequest, "The local endpoint request is invalid");

    const auto connection = connection_ = std::make_shared<Connection>(this_task::loop(), path_);
    try {
        co_await withTimeout(
            fromSeconds(timeout), connection->connect(),
            AutomationError(AutomationFailure::timeout, "The local endpoint connection timed out"));
    } catch (...) {
        if (!connection->isClosed())
            close();
        throw;
    }
}

Task<> UnixSocketChannel::send(std::string bytes, double timeout) {
    const auto connection = connection_;
    if (!connection || !isValidTimeout(timeout))
        throw AutomationError(AutomationFailure::invalidRequest, "The endpoint send request is invalid");
    co_await withTimeout(fromSeconds(timeout), connection->send(bytes),
                         AutomationError(AutomationFailure::timeout, "The endpoint send timed out"));
}

Task<std::string> UnixSocketChannel::receive(std::int64_t maximumBytes) {
    const auto connection = connection_;
    if (!connection || maximumBytes < 1 || maximumBytes > maximumReceiveBytes)
        throw AutomationError(AutomationFailure::invalidRequest, "The endpoint receive request is invalid");
    co_return co_await connection->receive(static_cast<std::size_t>(maximumBytes));
}

void UnixSocketChannel::close() {
    if (const auto connection = std::exchange(connection_, nullptr))
        connection->close();
}

} // namespace velk
