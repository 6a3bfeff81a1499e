#include "VELK_Zarn_Host/clients/cursor/lifecycle_tracker.hpp"

#include "base/identifier.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/utility.hpp"
#include "base/uuid.hpp"

#include <ctime>

namespace velk {
namespace {

/// What follows the first `marker`, up to white space.
std::string valueAfter(std::string_view line, std::string_view marker) {
    const std::size_t found = line.find(marker);
    if (found == line.npos)
        return {};
    const std::string_view rest = line.substr(found + marker.size());
    const auto words = text::words(rest);
    return !words.empty() && words.front().data() == rest.data() ? text::sanitized(words.front()) : "";
}

/// The local time that a line begins with.
std::optional<Date> timestampOf(std::string_view line) {
    static const Regex form(R"(\A([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})(\.[0-9]{3})?)");
    const auto groups = form.search(line.substr(0, 23));
    std::tm time{.tm_isdst = -1};
    if (!groups || !::strptime((*groups)[1].c_str(), "%Y-%m-%d %H:%M:%S", &time))
        return std::nullopt;
    return Date{static_cast<double>(std::mktime(&time)) + text::parseDouble((*groups)[2]).value_or(0)};
}

} // namespace

std::optional<CursorLifecycleEvent> CursorLifecycleEvent::parse(std::string_view line) {
    if (!text::contains(line, "[ComposerWakelockManager]"))
        return std::nullopt;
    CursorLifecycleEvent event;
    if (text::contains(line, "Acquired wakelock") && text::contains(line, R"(reason="agent-loop")"))
        event.kind = Kind::acquired;
    else if (text::contains(line, "Released wakelock") &&
             text::contains(line, R"(reason="generation-ended")"))
        event.kind = Kind::released;
    else
        return std::nullopt;

    event.wakelockID = valueAfter(line, "id=");
    event.composerID = valueAfter(line, "composerId=");
    // Each one held is kept until it is released, which a log may never say.
    if (!isIdentifier(event.wakelockID) || !UUID::parse(event.composerID))
        return std::nullopt;
    event.occurredAt = timestampOf(line);
    return event;
}

void CursorLifecycleTracker::apply(std::string_view line) {
    auto event = CursorLifecycleEvent::parse(line);
    if (!event)
        return;
    if (event->kind == CursorLifecycleEvent::Kind::acquired)
        acquire(std::move(*event));
    else
        release(*event);
}

void CursorLifecycleTracker::unclaim(const std::string& composerID) {
    const auto count = claimCounts_.find(composerID);
    if (--count->second == 0)
        claimCounts_.erase(count);
}

void CursorLifecycleTracker::acquire(CursorLifecycleEvent event) {
    if (event.occurredAt && !isClaimed(event.composerID))
        latestTimingByComposerID_[event.composerID] = {*event.occurredAt};
    ++claimCounts_[event.composerID];
    const auto [claim, isNew] = claims_.try_emplace(event.wakelockID);
    if (!isNew)
        unclaim(claim->second.composerID);
    claim->second = {std::move(event.composerID), event.occurredAt};
}

// The task is the one that holds the wakelock, whatever the line names.
void CursorLifecycleTracker::release(const CursorLifecycleEvent& event) {
    const auto released = claims_.extract(event.wakelockID);
    if (!released)
        return;
    unclaim(released.mapped().composerID);
    if (!event.occurredAt || isClaimed(released.mapped().composerID))
        return;
    const Claim& claim = released.mapped();
    if (CursorRunTiming* timing = lookUp(latestTimingByComposerID_, claim.composerID))
        timing->completedAt = event.occurredAt;
    else if (claim.startedAt)
        latestTimingByComposerID_[claim.composerID] = {*claim.startedAt, event.occurredAt};
}

std::vector<std::string> CursorLifecycleTracker::activeComposerIDs() const {
    std::vector<std::string> composerIDs;
    composerIDs.reserve(claims_.size());
    for (const auto& [wakelockID, claim] : claims_)
        composerIDs.push_back(claim.composerID);
    return composerIDs;
}

void CursorLifecycleTracker::mergeInto(CursorActivity& activity) const {
    const auto rank = [](const CursorRunTiming& run) {
        return std::pair(!run.completedAt, run.completedAt.value_or(run.startedAt));
    };
    for (const auto& [composerID, count] : claimCounts_)
        activity.activeComposerIDs.insert(composerID);
    for (const auto& [composerID, timing] : latestTimingByComposerID_) {
        CursorRunTiming& known =
            activity.latestTimingByComposerID.try_emplace(composerID, timing).first->second;
        if (rank(timing) > rank(known))
            known = timing;
    }
}

} // namespace velk
