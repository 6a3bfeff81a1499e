#include "platform/linux/network/network_path.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace velk {
namespace {

using Type = NetworkPath::InterfaceType;

/// A dual-stack socket gives an IPv4 peer's connection an IPv4-mapped local address.
bool holds(const sockaddr& interface, const sockaddr_storage& local) {
    const auto& local6 = reinterpret_cast<const sockaddr_in6&>(local);
    if (interface.sa_family == AF_INET6)
        return local.ss_family == AF_INET6 &&
               std::memcmp(&reinterpret_cast<const sockaddr_in6&>(interface).sin6_addr, &local6.sin6_addr,
                           sizeof(in6_addr)) == 0;
    if (interface.sa_family != AF_INET)
        return false;
    in_addr wanted{};
    if (local.ss_family == AF_INET)
        wanted = reinterpret_cast<const sockaddr_in&>(local).sin_addr;
    else if (local.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&local6.sin6_addr))
        std::memcpy(&wanted, local6.sin6_addr.s6_addr + 12, sizeof wanted);
    else
        return false;
    return reinterpret_cast<const sockaddr_in&>(interface).sin_addr.s_addr == wanted.s_addr;
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

bool mentions(const std::filesystem::path& file, std::string_view wanted) {
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line);) {
        if (line == wanted)
            return true;
    }
    return false;
}

Type typeOf(const ifaddrs& entry) {
    if ((entry.ifa_flags & IFF_LOOPBACK) != 0)
        return Type::loopback;
    const std::filesystem::path device = std::filesystem::path("/sys/class/net") / entry.ifa_name;
    std::error_code ignored;
    if (std::filesystem::exists(device / "wireless", ignored) ||
        std::filesystem::exists(device / "phy80211", ignored))
        return Type::wifi;
    if (mentions(device / "uevent", "DEVTYPE=wwan"))
        return Type::cellular;
    if (firstLine(device / "type") == std::to_string(ARPHRD_ETHER))
        return Type::wiredEthernet;
    return Type::other;
}

} // namespace

std::optional<NetworkPath> localNetworkPath(int socket) {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return std::nullopt;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, ::freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && holds(*entry->ifa_addr, local)) {
            const Type type = typeOf(*entry);
            return NetworkPath{.availableInterfaces = {type}, .usedInterfaces = {type}};
        }
    }
    return std::nullopt;
}

} // namespace velk
