#include "platform/process_group_record.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

#include <csignal>
#include <fstream>
#include <limits>

namespace velk {
namespace {

/// Empty when the process has gone.
std::string processStart(ProcessID process) {
    // Counted from the end of the program's name, which may hold anything. In ticks since boot.
    constexpr std::size_t startTimeField = 20;
    std::string status;
    std::getline(std::ifstream(fmt::format("/proc/{}/stat", process)), status, '\0');
    const auto fields =
        text::split(std::string_view(status).substr(std::min(status.rfind(')'), status.size())), ' ');
    return fields.size() > startTimeField ? std::string(fields[startTimeField]) : "";
}

std::string bootIdentifier() {
    std::string boot;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
    return boot;
}

} // namespace

std::optional<ProcessGroupRecord> ProcessGroupRecord::of(ProcessID leader) {
    ProcessGroupRecord record{leader, bootIdentifier(), processStart(leader)};
    if (record.boot.empty() || record.start.empty())
        return std::nullopt;
    return record;
}

std::optional<ProcessGroupRecord> ProcessGroupRecord::parse(std::string_view line) {
    const auto fields = text::split(line, ' ');
    const auto group = fields.size() == 3 ? text::parseInteger(fields[0]) : std::nullopt;
    // Neither the host's own group nor every process it may signal.
    if (!group || *group <= 1 || *group > std::numeric_limits<ProcessID>::max())
        return std::nullopt;
    return ProcessGroupRecord{static_cast<ProcessID>(*group), std::string(fields[1]), std::string(fields[2])};
}

std::string ProcessGroupRecord::line() const {
    return fmt::format("{} {} {}", group, boot, start);
}

void ProcessGroupRecord::endWhatIsLeft() const {
    if (boot != bootIdentifier())
        return;
    // A leader that is there under another start is a later process with the same number, and so is its
    // group. With the leader gone, its number stays taken while any member of the group lives.
    if (const std::string leader = processStart(group); leader.empty() || leader == start)
        ::kill(-group, SIGKILL);
}

} // namespace velk
