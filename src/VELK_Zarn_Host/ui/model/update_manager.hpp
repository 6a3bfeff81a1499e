#pragma once

#include "base/observable.hpp"
#include "platform/app_info.hpp"
#include "platform/software_updater.hpp"

namespace velk {

/// Offers software updates when the build names a feed and a key and the platform has an updater. Otherwise
/// its operations do nothing.
class HostUpdateManager : Pinned {
public:
    struct Status {
        enum class Phase { idle, current, available };

        Phase phase = Phase::idle;
        /// Only when one is available.
        std::string version;

        friend bool operator==(const Status&, const Status&) = default;
    };
    using UpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>()>;

    /// `startUpdater` is null on a platform that has none.
    HostUpdateManager(EventLoop& loop, const AppInfo& info, const UpdaterFactory& startUpdater);

    bool isConfigured() const { return updater_ != nullptr; }
    const Status& status() const { return *status_; }
    bool automaticChecksEnabled() const { return *automaticChecksEnabled_; }
    const ChangeNotifier& changes() const { return changes_; }

    void checkForUpdates();
    void setAutomaticChecksEnabled(bool isEnabled);

private:
    ChangeNotifier changes_;
    Observable<Status> status_{changes_};
    Observable<bool> automaticChecksEnabled_{changes_};
    std::unique_ptr<SoftwareUpdater> updater_;
    Subscription checks_;
};

} // namespace velk
