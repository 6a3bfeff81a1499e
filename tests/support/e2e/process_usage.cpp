#include "support/e2e/process_usage.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"

#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace velk::test {
namespace {

Path entry(ProcessID process, std::string_view name) {
    return Path("/proc") / std::to_string(process) / name;
}

std::string contents(const Path& file) {
    return (std::ostringstream() << std::ifstream(file).rdbuf()).str();
}

/// The inode numbers of its sockets, as the kernel's connection tables name them.
std::set<std::string> socketInodes(ProcessID process) {
    std::set<std::string> inodes;
    for (const auto& descriptor : std::filesystem::directory_iterator(entry(process, "fd"))) {
        std::error_code closedMeanwhile;
        const std::string target = std::filesystem::read_symlink(descriptor, closedMeanwhile);
        if (target.starts_with("socket:[") && target.ends_with(']'))
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

} // namespace

Duration ProcessUsage::processorTime() const {
    clockid_t clock{};
    timespec time{};
    if (::clock_getcpuclockid(process, &clock) != 0 || ::clock_gettime(clock, &time) != 0)
        throw Error("The process has ended");
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

double ProcessUsage::residentMegabytes() const {
    return std::stod(Regex(R"(VmRSS:\s*(\d+))").search(contents(entry(process, "status"))).value().back()) /
           1024;
}

std::size_t ProcessUsage::descriptorCount() const {
    return static_cast<std::size_t>(
        std::ranges::distance(std::filesystem::directory_iterator(entry(process, "fd"))));
}

std::size_t ProcessUsage::socketCount() const {
    std::size_t count = 0;
    for (const auto& descriptor : std::filesystem::directory_iterator(entry(process, "fd"))) {
        std::error_code closedMeanwhile;
        if (std::filesystem::read_symlink(descriptor, closedMeanwhile).native().starts_with("socket:"))
            ++count;
    }
    return count;
}

std::size_t ProcessUsage::connectionCount(std::uint16_t port) const {
    // The tables are read a page at a time, and a socket that moves in them meanwhile, as others open and
    // close on a busy machine, can be missed: a count stands once two reads in a row give it.
    for (std::size_t count = countConnectionsOnce(port);;) {
        const std::size_t again = countConnectionsOnce(port);
        if (again == count)
            return count;
        count = again;
    }
}

std::size_t ProcessUsage::countConnectionsOnce(std::uint16_t port) const {
    constexpr std::string_view listening = "0A";
    const std::set<std::string> inodes = socketInodes(process);
    std::size_t count = 0;
    for (const char* table : {"net/tcp", "net/tcp6"}) {
        std::istringstream rows(contents(entry(process, table)));
        std::string row;
        std::getline(rows, row); // The headings.
        while (std::getline(rows, row)) {
            // Number, own address, peer's address, state, queues, timer, retransmissions, user, timeout,
            // inode.
            std::istringstream fields(row);
            std::string number, own, peer, state, queues, timer, retransmissions, user, timeout, inode;
            fields >> number >> own >> peer >> state >> queues >> timer >> retransmissions >> user >>
                timeout >> inode;
            const std::string ownPort = own.substr(own.rfind(':') + 1);
            if (state != listening && inodes.contains(inode) && std::stoul(ownPort, nullptr, 16) == port)
                ++count;
        }
    }
    return count;
}

bool ProcessUsage::hasMapped(std::string_view name) const {
    return text::contains(contents(entry(process, "maps")), name);
}

} // namespace velk::test
