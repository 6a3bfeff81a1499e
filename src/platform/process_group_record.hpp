#pragma once

#include "platform/process_id.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velk {

/// A process group that is to end with the host, written down so that a start after a kill of the host can
/// end what it left: a death signal reaches only the leader, not what the leader started.
struct ProcessGroupRecord {
    ProcessID group = 0;
    /// Of the machine's start.
    std::string boot;
    /// Of the leader, which tells it from a later process given the same number.
    std::string start;

    /// Of a group whose leader has not been reaped. Absent when there is nothing of it to read.
    static std::optional<ProcessGroupRecord> of(ProcessID leader);
    /// Absent for a line that is none.
    static std::optional<ProcessGroupRecord> parse(std::string_view line);
    std::string line() const;

    /// Kills what is left of the group, unless the machine has started again since or the group's number
    /// has passed to another. Any thread.
    void endWhatIsLeft() const;

    friend bool operator==(const ProcessGroupRecord&, const ProcessGroupRecord&) = default;
};

} // namespace velk
