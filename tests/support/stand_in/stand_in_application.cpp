#include "support/stand_in/stand_in_application.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

namespace velk::test {

StandInApplication::StandInApplication(TestLoop& loop, Json description)
    : loop_(loop), description_(std::move(description)) {
    writeFileAtomically(folder_ / "description.json", description_.dump());
}

ProcessID StandInApplication::start() {
    constexpr auto inherited = ChildProcess::Stream::inherited;
    const std::size_t earlierStarts = records("ready").size();
    process_.emplace(children_, ChildProcess::Launch{builtProgram("velk-stand-in"),
                                                     {folder_.path()},
                                                     currentEnvironment(),
                                                     {},
                                                     inherited,
                                                     inherited,
                                                     inherited});
    if (!loop_.runUntil([&] { return records("ready").size() > earlierStarts; }, 60s))
        throw Error("The stand-in application did not open its window");
    return process_->identifier();
}

Path StandInApplication::install(const Path& home, std::string_view name, std::string_view version) const {
    const Path bundle = home / "Applications" / fmt::format("{}.app", name);
    writeScript(
        bundle / "Contents/MacOS" / name,
        fmt::format("exec '{}' '{}'", builtProgram("velk-stand-in").native(), folder_.path().native()));
    writeFileAtomically(bundle / "Contents/Info.plist",
                        fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>{}</string>
<key>CFBundleShortVersionString</key><string>{}</string>
</dict></plist>)",
                                    description_["identifier"].string().value_or(""), version));
    return bundle;
}

void StandInApplication::change(const Json& change) {
    writeFileAtomically(folder_ / fmt::format("change.{}.json", changeCount_++), change.dump());
    if (!loop_.runUntil([&] { return records("changed").size() >= changeCount_; }))
        throw Error("The stand-in application did not make the change");
}

std::vector<std::string> StandInApplication::events() const {
    std::vector<std::string> events;
    for (const Json& event : records("event"))
        events.push_back(*event.string());
    return events;
}

std::string StandInApplication::value(std::string_view id) const {
    std::string latest;
    for (const Json& values : records("values"))
        latest = values[id].string().value_or(latest);
    return latest;
}

bool StandInApplication::waitForEvent(std::string_view event) const {
    return loop_.runUntil([&] { return contains(events(), event); });
}

bool StandInApplication::waitForValue(std::string_view id, std::string_view text) const {
    return loop_.runUntil([&] { return value(id) == text; });
}

std::vector<Json> StandInApplication::records(std::string_view kind) const {
    const std::string log = readFileIfPresent(folder_ / "log.jsonl").value_or("");
    std::vector<Json> records;
    for (const std::string_view line : text::split(log, '\n')) {
        // The last line may be half written.
        if (const auto record = Json::tryParse(line); record && record->find(kind))
            records.push_back((*record)[kind]);
    }
    return records;
}

} // namespace velk::test
