#include "platform/linux/syslog_writer.hpp"

#include <fmt/core.h>
#include <syslog.h>

#include <array>

namespace velk {

SyslogWriter::SyslogWriter(std::string identifier) : identifier_(std::move(identifier)) {
    ::openlog(identifier_.c_str(), LOG_PID, LOG_USER);
}

SyslogWriter::~SyslogWriter() {
    ::closelog();
}

void SyslogWriter::write(Level level, std::string_view category, std::string_view line) {
    constexpr std::array priorities{LOG_DEBUG, LOG_INFO, LOG_NOTICE, LOG_ERR, LOG_CRIT};
    ::syslog(priorities.at(static_cast<std::size_t>(level)), "%s",
             fmt::format("[{}] {}", category, line).c_str());
}

} // namespace velk
