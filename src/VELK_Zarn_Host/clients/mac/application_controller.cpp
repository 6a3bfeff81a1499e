#include "VELK_Zarn_Host/clients/mac/application_controller.hpp"

#include "VELK_Zarn_Host/clients/mac/dock_preferences.hpp"
#include "VELK_Zarn_Host/clients/mac/mac_error.hpp"
#include "base/crypto.hpp"
#include "base/text.hpp"

#include <set>

namespace velk {
namespace {

constexpr std::string_view recentsKey = "macApplicationController.recentBundleIdentifiers.v1";
constexpr std::size_t maximumRecents = 12;
constexpr int iconSide = 64;

/// Changes with the icon, so that controllers may keep an icon for as long as its token lasts.
std::string iconTokenOf(const InstalledApplication& application) {
    const std::array parts{application.bundleIdentifier, application.icon, application.version.value_or("")};
    return encodeHex(sha256(asBytes(text::join(parts, "\n")))).substr(0, 24);
}

} // namespace

MacApplicationController::MacApplicationController(HostContext context, Workspace& workspace,
                                                   DesktopShell& shell)
    : context_(context),
      workspace_(workspace),
      shell_(shell),
      sources_{.recentBundleIdentifiers = context.defaults.get<std::vector<std::string>>(recentsKey)
                                              .value_or(std::vector<std::string>{})} {}

Task<bool> MacApplicationController::refresh() {
    auto docked = co_await dockBundleIdentifiers();
    const MacApplicationSourcesSnapshot sourcesBefore = sources_;
    sources_.dockBundleIdentifiers = std::move(docked);
    co_await workspace_.installedApplicationsRead();
    auto installed = workspace_.installedApplications();
    const bool installedChanged = installed != installed_ && *installed != *installed_;
    installed_ = std::move(installed);
    noteFrontmostApplication();

    if (!installedChanged && sources_ == sourcesBefore)
        co_return false;
    rebuildCatalog();
    co_return true;
}

Task<std::vector<std::string>> MacApplicationController::dockBundleIdentifiers() {
    const Path file = context_.paths.home / "Library/Preferences/com.apple.dock.plist";
    std::error_code absent;
    const auto modifiedAt = std::filesystem::last_write_time(file, absent);
    if (modifiedAt == std::exchange(dockModifiedAt_, modifiedAt))
        co_return sources_.dockBundleIdentifiers;
    co_return co_await offMain([file] { return readDockBundleIdentifiers(file); });
}

void MacApplicationController::noteFrontmostApplication() {
    auto& recents = sources_.recentBundleIdentifiers;
    const auto front = workspace_.frontmostBundleIdentifier();
    if (!front || front == context_.info.identifier() || (!recents.empty() && recents.front() == front))
        return;
    const auto* application = findBy(*installed_, &InstalledApplication::bundleIdentifier, *front);
    if (!application || !application->isListed)
        return;
    std::erase(recents, *front);
    recents.insert(recents.begin(), *front);
    recents.resize(std::min(recents.size(), maximumRecents));
    context_.defaults.set(recentsKey, recents);
}

void MacApplicationController::rebuildCatalog() {
    catalog_.clear();
    std::set<std::string_view> seen;
    for (const InstalledApplication& application : *installed_) {
        if (seen.insert(application.bundleIdentifier).second && application.isListed)
            catalog_.push_back(
                {application.bundleIdentifier, application.name, iconTokenOf(application), true});
    }
    std::ranges::stable_sort(catalog_, text::collatesBefore, &MacApplicationDescriptor::displayName);
}

Task<std::string> MacApplicationController::launchOrFocus(std::string bundleIdentifier) {
    using enum ControllerActionFailure;
    if (bundleIdentifier == context_.info.identifier()) {
        MacControlError::unless(openHostWindow != nullptr, applicationMissing);
        openHostWindow();
        co_return context_.info.name();
    }

    co_await workspace_.installedApplicationsRead();
    const auto installed = workspace_.installedApplication(bundleIdentifier);
    if (const auto running = workspace_.runningApplication(bundleIdentifier);
        running && workspace_.activate(running->processIdentifier))
        co_return installed ? installed->name : running->name;
    MacControlError::unless(installed.has_value(), applicationMissing);
    try {
        co_await workspace_.launch(*installed);
    } catch (const Error&) {
        throw MacControlError(internalFailure);
    }
    co_return installed->name;
}

Task<std::optional<MacApplicationIcon>> MacApplicationController::iconPNGData(std::string token) {
    const auto* entry = findBy(catalog_, &MacApplicationDescriptor::iconToken, token);
    const auto* application =
        entry ? findBy(*installed_, &InstalledApplication::bundleIdentifier, entry->bundleIdentifier)
              : nullptr;
    if (!application)
        co_return std::nullopt;
    auto png = co_await shell_.applicationIcon(*application, iconSide);
    if (!png)
        co_return std::nullopt;
    co_return MacApplicationIcon{std::move(token), std::move(*png)};
}

} // namespace velk
