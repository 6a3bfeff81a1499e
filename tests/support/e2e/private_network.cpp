#include "support/e2e/private_network.hpp"

#include "base/error.hpp"
#include "base/files.hpp"

#include <fmt/core.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace velk::test {
namespace {

void write(const char* file, const std::string& contents) {
    if (!(std::ofstream(file) << contents << std::flush))
        throw Error(fmt::format("Could not write {}", file));
}

void fail(std::string_view step) {
    throw Error(fmt::format("Could not {}: {}", step, std::strerror(errno)));
}

void enter() {
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (::unshare(CLONE_NEWNET | (user == 0 ? 0 : CLONE_NEWUSER)) != 0)
        fail("make a network of the test's own");
    if (user != 0) {
        // The same user inside, so that the desktop's bus and keyring still know it.
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", fmt::format("{0} {0} 1", user));
        write("/proc/self/gid_map", fmt::format("{0} {0} 1", group));
    }

    const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (!socket || ::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0)
        fail("find the loopback interface");
    request.ifr_flags |= IFF_UP;
    if (::ioctl(socket.get(), SIOCSIFFLAGS, &request) != 0)
        fail("bring up the loopback interface");
}

} // namespace

void enterPrivateNetwork() {
    static const bool entered = (enter(), true);
    std::ignore = entered;
}

} // namespace velk::test
