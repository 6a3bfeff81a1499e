#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "platform/system_log.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

namespace velk::test {

class MemoryDefaults final : public UserDefaults {
public:
    Task<> synchronize() override {
        if (isDiskFull)
            throw FileError("write", "defaults.json", std::errc::no_space_on_device);
        if (synchronizeTime > 0ms)
            co_await sleepFor(synchronizeTime);
    }
    const Json& value(std::string_view key) const override { return values_[key]; }
    void setValue(std::string_view key, Json value) override {
        if (isFull)
            throw FileError("write", "defaults.json", std::errc::file_too_large);
        // Through text, as on disk.
        (*values_.object())[std::string(key)] = Json::parse(value.dump());
    }

    /// Every write fails, as the real store's then do.
    bool isDiskFull = false;
    /// Every change is refused, as the real store refuses one that would make its file too large.
    bool isFull = false;
    Duration synchronizeTime = 0ms;

private:
    Json values_ = Json::Object{};
};

struct MemorySystemLog final : SystemLog {
    struct Entry {
        Level level;
        std::string category;
        std::string line;
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;

    void write(Level level, std::string_view category, std::string_view line) override {
        entries.push_back({level, std::string(category), std::string(line)});
    }
};

/// A `HostContext` with an empty home folder of its own. `Loop` is `ManualLoop` or `RealLoop`.
template <typename Loop = ManualLoop>
struct TestContext {
    explicit TestContext(const Json::Object& infoOverrides = {}) : info(infoOverrides) {
        std::filesystem::create_directory(paths.home);
        std::filesystem::create_directory(paths.temporary);
    }

    operator HostContext() { return {loop, defaults, observability, info, paths, children}; }

    std::vector<ObservabilityEvent> eventsNamed(ObservabilityEventName name) const {
        std::vector<ObservabilityEvent> found;
        std::ranges::copy_if(observability.events(), std::back_inserter(found),
                             [&](const ObservabilityEvent& event) { return event.name == name; });
        return found;
    }

    /// Outlives every program that a test starts.
    ChildProcesses children;
    ScratchFolder root;
    Loop loop;
    AppInfo info;
    Paths paths{.home = root / "home",
                .temporary = root / "tmp",
                .configuration = root / "home/.config",
                .product = root / "home/.local/share/VELK Zarn"};
    MemoryDefaults defaults;
    MemorySystemLog systemLog;
    ObservabilityCenter observability{loop, systemLog, info, paths};
};

} // namespace velk::test
