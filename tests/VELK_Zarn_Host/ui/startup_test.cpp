#include "VELK_Zarn_Host/ui/model/update_manager.hpp"
#include "platform/linux/autostart_entry.hpp"
#include "support/test_context.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

struct FakeUpdater final : SoftwareUpdater {
    std::optional<std::string> newer = "2.0";
    bool isAutomatic = true;
    Signal<std::optional<std::string>> checked;

    bool checksAutomatically() const override { return isAutomatic; }
    void setChecksAutomatically(bool isEnabled) override { isAutomatic = isEnabled; }
    void checkForUpdates() override { checked.emit(std::exchange(newer, std::nullopt)); }
    const Signal<std::optional<std::string>>& onChecked() const override { return checked; }
};

HostUpdateManager updateManager(EventLoop& loop, Json feed, Json key) {
    return {loop, AppInfo({{"SUFeedURL", std::move(feed)}, {"SUPublicEDKey", std::move(key)}}),
            [] { return std::make_unique<FakeUpdater>(); }};
}

using Status = HostUpdateManager::Status;

TEST(Updates, NeedBothAFeedAndAKey) {
    ManualLoop loop;
    const std::pair<Json, Json> settings[] = {
        {" \n", "key"}, {"https://example.org", " "}, {"https://example.org", 1}};
    for (const auto& [feed, key] : settings) {
        HostUpdateManager manager = updateManager(loop, feed, key);
        manager.checkForUpdates();
        manager.setAutomaticChecksEnabled(true);
        EXPECT_FALSE(manager.isConfigured() || manager.automaticChecksEnabled());
        EXPECT_EQ(manager.status(), Status{});
    }
}

TEST(Updates, FollowTheUpdater) {
    ManualLoop loop;
    HostUpdateManager manager = updateManager(loop, " https://example.org/feed\n", "key");
    EXPECT_TRUE(manager.automaticChecksEnabled());
    manager.setAutomaticChecksEnabled(false);
    EXPECT_FALSE(manager.automaticChecksEnabled());
    manager.checkForUpdates();
    EXPECT_EQ(manager.status(), (Status{Status::Phase::available, "2.0"}));
    manager.checkForUpdates();
    EXPECT_EQ(manager.status(), Status{Status::Phase::current});
}

TEST(AutostartEntry, QuotesTheProgramAndHeedsTheDesktopsOwnSwitch) {
    const TestContext context;
    const Path file = context.paths.configuration / "autostart/com.larkfen.velkzarn.helper.desktop";
    AutostartEntry entry(context.info, context.paths, "/my apps/$1%f\"\n/host");
    entry.setRegistered(true);
    EXPECT_THAT(readFile(file), testing::HasSubstr(R"(Exec="/my apps/\\$1%%f\\"\n/host")"));
    EXPECT_EQ(entry.status(), LoginItem::Status::enabled);

    appendToFile(file, "Hidden = true\n");
    EXPECT_EQ(entry.status(), LoginItem::Status::notRegistered);
}

} // namespace
} // namespace velk::test
