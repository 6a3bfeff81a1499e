#include "observability/journal.hpp"

#include "base/codec.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

constexpr JsonOptions journalCoding{.dates = JsonOptions::Dates::millisecondsSince1970};

/// Empty for an event that JSON cannot hold.
std::string lineFor(const ObservabilityEvent& event) {
    try {
        return encodeJson(event, journalCoding) + '\n';
    } catch (const JsonError&) {
        return {};
    }
}

} // namespace

ObservabilityJournalConfiguration::ObservabilityJournalConfiguration(std::int64_t maximumEvents,
                                                                     std::int64_t maximumBytes,
                                                                     Duration retentionInterval)
    : maximumEvents_(std::max<std::int64_t>(maximumEvents, 1)),
      maximumBytes_(std::max<std::int64_t>(maximumBytes, 1024)),
      retentionInterval_(std::max<Duration>(retentionInterval, 60s)) {}

ObservabilityJournal::ObservabilityJournal(Path file, ObservabilityJournalConfiguration configuration)
    : file_(std::move(file)), configuration_(configuration) {}

ObservabilityEvents ObservabilityJournal::load(Date now) const {
    // The host writes at most `maximumBytes`; what another writer added before them is not worth a slow
    // start.
    const auto kept = static_cast<std::uint64_t>(std::max<std::int64_t>(0, configuration_.maximumBytes()));
    std::string contents;
    bool isCut = false;
    try {
        const ReadableFile file(file_);
        // One byte more, so that a tail that begins with a whole line is told from one that does not.
        const std::uint64_t start = file.size() > kept + 1 ? file.size() - kept - 1 : 0;
        contents = file.read(start, static_cast<std::size_t>(file.size() - start));
        isCut = start > 0;
    } catch (const FileError&) {
        return {};
    }

    ObservabilityEvents events;
    std::string_view rest = contents;
    if (isCut) {
        const std::size_t end = rest.find('\n');
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    for (const std::string_view line : text::split(rest, '\n')) {
        if (auto event = tryDecodeJson<ObservabilityEvent>(line, journalCoding))
            events.push_back(std::move(*event));
    }
    dropExpired(events, now);
    while (std::ssize(events) > configuration_.maximumEvents())
        events.pop_front();
    return events;
}

void ObservabilityJournal::dropExpired(ObservabilityEvents& events, Date now) const {
    const Date cutoff = now - configuration_.retentionInterval();
    std::erase_if(events, [&](const ObservabilityEvent& event) { return event.date < cutoff; });
}

ObservabilityEvents ObservabilityJournal::appending(ObservabilityEvent event,
                                                    ObservabilityEvents events) const {
    dropExpired(events, event.date);
    events.push_back(std::move(event));
    while (std::ssize(events) > configuration_.maximumEvents())
        events.pop_front();
    return events;
}

void ObservabilityJournal::trimToByteBudget(ObservabilityEvents& events) const {
    auto excess = std::ssize(jsonLines(events)) - configuration_.maximumBytes();
    while (excess > 0 && events.size() > 1) {
        excess -= std::ssize(lineFor(events.front()));
        events.pop_front();
    }
}

ObservabilityEvents ObservabilityJournal::bounded(ObservabilityEvent event,
                                                  ObservabilityEvents events) const {
    events = appending(std::move(event), std::move(events));
    trimToByteBudget(events);
    return events;
}

std::string ObservabilityJournal::jsonLines(const ObservabilityEvents& events) {
    std::string lines;
    for (const ObservabilityEvent& event : events)
        lines += lineFor(event);
    return lines;
}

void ObservabilityJournal::write(const ObservabilityEvents& events) const {
    writeFileAtomically(file_, jsonLines(events));
}

void ObservabilityJournal::persist(ObservabilityEvents events) const {
    trimToByteBudget(events);
    write(events);
}

ObservabilityEvents ObservabilityJournal::record(ObservabilityEvent event, ObservabilityEvents events) const {
    events = bounded(std::move(event), std::move(events));
    persist(events);
    return events;
}

void ObservabilityJournal::clear() const {
    std::error_code error;
    std::filesystem::remove(file_, error);
    if (error)
        throw FileError("remove", file_, std::errc{error.value()});
}

} // namespace velk
