#include "support/e2e/process_usage.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"

#include <ctime>
#include <fstream>
#include <sstream>

namespace velk::test {
namespace {

Path entry(ProcessID process, std::string_view name) {
    return Path("/proc") / std::to_string(process) / name;
}

std::string contents(const Path& file) {
    return (std::ostringstream() << std::ifstream(file).rdbuf()).str();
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

bool ProcessUsage::hasMapped(std::string_view name) const {
    return text::contains(contents(entry(process, "maps")), name);
}

} // namespace velk::test
