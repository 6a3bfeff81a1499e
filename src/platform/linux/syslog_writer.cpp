#include "platform/linux/syslog_writer.hpp"

#include <fmt/core.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>

namespace velk {

SyslogWriter::SyslogWriter(std::string identifier, std::string socketPath)
    : identifier_(std::move(identifier)), socketPath_(std::move(socketPath)) {
    connect();
}

void SyslogWriter::connect() {
    socket_ = FileDescriptor(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    if (!socket_ || socketPath_.size() >= sizeof address.sun_path)
        return socket_.close();
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        socket_.close();
}

bool SyslogWriter::send(int priority, std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::array<char, 32> stamp{};
    ::localtime_r(&now, &local);
    std::strftime(stamp.data(), stamp.size(), "%b %e %T", &local);
    const std::string datagram =
        fmt::format("<{}>{} {}[{}]: {}", LOG_USER | priority, stamp.data(), identifier_, ::getpid(), message);
    // A daemon that was started again has a new socket.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!socket_)
            connect();
        if (socket_ &&
            ::send(socket_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return true;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return false;
        socket_.close();
    }
    return false;
}

void SyslogWriter::write(Level level, std::string_view category, std::string_view line) {
    constexpr std::array priorities{LOG_DEBUG, LOG_INFO, LOG_NOTICE, LOG_ERR, LOG_CRIT};
    // The main loop writes here, and must never wait for a daemon that is not reading.
    if (dropped_ > 0 &&
        send(LOG_WARNING, fmt::format("[log] {} lines were dropped: the log was not reading", dropped_)))
        dropped_ = 0;
    if (dropped_ > 0 ||
        !send(priorities.at(static_cast<std::size_t>(level)), fmt::format("[{}] {}", category, line)))
        ++dropped_;
}

} // namespace velk
