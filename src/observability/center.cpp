#include "observability/center.hpp"

#include "base/text.hpp"
#include "platform/app_info.hpp"
#include "platform/paths.hpp"
#include "platform/system_log.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

constexpr Duration quietTimeBeforeWrite = 100ms;
/// A steady stream of events has no quiet time, and a kill would take all of them.
constexpr Duration longestWaitBeforeWrite = 1s;

ObservabilityRole roleOf(const AppInfo& info) {
    return text::contains(info.identifier(), "helper") ? ObservabilityRole::host
                                                       : ObservabilityRole::controller;
}

SystemLog::Level levelFor(ObservabilitySeverity severity) {
    using enum SystemLog::Level;
    constexpr std::array bySeverity{debug, info, notice, error, error, fault};
    static_assert(bySeverity.size() == allCases<ObservabilitySeverity>().size());
    return bySeverity.at(static_cast<std::size_t>(severity));
}

std::string logLine(const ObservabilityEvent& event) {
    return fmt::format("event={} trace={} outcome={} code={}", rawValue(event.name),
                       event.trace ? event.trace->traceID.string() : "none",
                       event.outcome ? rawValue(*event.outcome) : "none",
                       event.failureCode ? event.failureCode->rawValue : "none");
}

} // namespace

ObservabilityCenter::ObservabilityCenter(EventLoop& loop, SystemLog& systemLog, ObservabilityRole role,
                                         ObservabilityJournal journal)
    : loop_(loop),
      systemLog_(systemLog),
      role_(role),
      journal_(std::move(journal)),
      journalWriter_(loop, {.count = 64, .bytes = 0}),
      changes_(loop),
      events_(changes_, journal_.load(loop.date())) {}

ObservabilityCenter::ObservabilityCenter(EventLoop& loop, SystemLog& systemLog, const AppInfo& info,
                                         const Paths& paths)
    : ObservabilityCenter(
          loop, systemLog, roleOf(info),
          {paths.product / "Diagnostics" / fmt::format("{}.jsonl", rawValue(roleOf(info))), {}}) {}

ObservabilityCenter::~ObservabilityCenter() {
    if (pendingWrite_)
        persist();
}

void ObservabilityCenter::record(ObservabilityEvent event) {
    event.id = UUID::random();
    event.date = loop_.date();
    event.role = role_;
    append(std::move(event));
}

void ObservabilityCenter::post(ObservabilityEvent event) {
    loop_.post(lifetime_.guard([this, event = std::move(event)] { record(event); }));
}

void ObservabilityCenter::append(ObservabilityEvent event) {
    systemLog_.write(levelFor(event.severity), rawValue(event.domain), logLine(event));
    ObservabilityEvents& events = events_.edit();
    events = journal_.appending(std::move(event), std::move(events));
    if (!firstUnwrittenAt_)
        firstUnwrittenAt_ = loop_.now();
    const Instant latest = *firstUnwrittenAt_ + longestWaitBeforeWrite;
    pendingWrite_ = loop_.after(std::min(quietTimeBeforeWrite, latest - loop_.now()), [this] { persist(); });
}

void ObservabilityCenter::clear() {
    pendingWrite_.cancel();
    firstUnwrittenAt_.reset();
    events_.edit().clear();
    changeJournal([](const ObservabilityJournal& journal) { journal.clear(); });
}

void ObservabilityCenter::persist() {
    pendingWrite_.cancel();
    firstUnwrittenAt_.reset();
    changeJournal([events = *events_](const ObservabilityJournal& journal) { journal.persist(events); });
}

void ObservabilityCenter::changeJournal(std::function<void(const ObservabilityJournal&)> change) {
    journalWriter_.post([journal = journal_, change = std::move(change)] {
        try {
            change(journal);
        } catch (const FileError&) {
            // There is nowhere left to report this; the next event writes the whole list again.
        }
    });
}

void ObservabilityLog::record(ObservabilitySeverity severity, std::uint64_t site) const {
    center_->post({.name = ObservabilityEventName::diagnostic,
                   .domain = domain_,
                   .severity = severity,
                   .stage = ObservabilityStage::client,
                   .outcome = ObservabilityOutcome::failed,
                   .failureCode = fmt::format("{}.line{}.{}", code_.rawValue, site, rawValue(severity))});
}

} // namespace velk
