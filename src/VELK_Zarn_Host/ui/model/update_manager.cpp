#include "VELK_Zarn_Host/ui/model/update_manager.hpp"

#include "VELK_Zarn_Host/ui/model/formatting.hpp"
#include "base/text.hpp"

namespace velk {

HostUpdateManager::HostUpdateManager(EventLoop& loop, const AppInfo& info, const UpdaterFactory& startUpdater)
    : changes_(loop) {
    const bool hasKey = !text::trimmed(info["SUPublicEDKey"].string().value_or("")).empty();
    if (!startUpdater || !hasKey || !configuredURL(info["SUFeedURL"]))
        return;

    updater_ = startUpdater();
    automaticChecksEnabled_ = updater_->checksAutomatically();
    checks_ = updater_->onChecked().subscribe([this](const std::optional<std::string>& found) {
        status_ = found ? Status{Status::Phase::available, *found} : Status{Status::Phase::current};
    });
}

void HostUpdateManager::checkForUpdates() {
    if (updater_)
        updater_->checkForUpdates();
}

void HostUpdateManager::setAutomaticChecksEnabled(bool isEnabled) {
    if (!updater_)
        return;
    updater_->setChecksAutomatically(isEnabled);
    automaticChecksEnabled_ = updater_->checksAutomatically();
}

} // namespace velk
