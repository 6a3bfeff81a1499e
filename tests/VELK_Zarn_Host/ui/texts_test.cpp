#include "VELK_Zarn_Host/server/tested_configuration_catalog.hpp"
#include "VELK_Zarn_Host/ui/model/formatting.hpp"
#include "VELK_Zarn_Host/ui/model/pages/client_page.hpp"
#include "VELK_Zarn_Host/ui/model/version_texts.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

TEST(Formatting, NumbersStayWithinTheirRange) {
    EXPECT_EQ(byteCountText(147'951'465), "148 MB");
    EXPECT_EQ(byteCountText(999'999), "1 MB");
    EXPECT_EQ(byteCountText(0), "Zero KB");
    EXPECT_EQ(countdownText(64.2), "1:05");
    EXPECT_EQ(countdownText(-3), "0:00");
    for (const auto [reported, shown] : {std::pair{-1.0, 0.0}, {0.25, 0.25}, {7.0, 1.0}, {std::nan(""), 0.0}})
        EXPECT_EQ(clampedFraction(reported), shown);
}

TEST(TestedConfigurations, AnUnusableEntryIsSkippedAloneAndCustomClientsKeepTheirOwn) {
    const TestedClientConfigurationCatalog catalog(R"({
        "codex": {"desktopVersion": "1.2", "desktopBuild": "345", "hostVersion": "1", "hostBuild": "1",
                  "testedAt": "2025-03-05"},
        "claude": {"desktopVersion": " ", "testedAt": "2025-03-05"},
        "cursor": {"desktopVersion": "1", "testedAt": "2025-02-30"},
        "mac": [],
        "org.example": {"desktopVersion": "9", "testedAt": "2025-03-05"}})");
    const ClientTestedConfiguration own{.desktopVersion = "own"};
    const auto tested = [&](ClientID id) {
        return catalog.applyTestedConfiguration({.id = std::move(id), .testedConfiguration = own})
            .testedConfiguration;
    };

    EXPECT_EQ(testedDesktopVersionText(tested(ClientID::codex)), "1.2 (345)");
    EXPECT_EQ(testedHostVersionText(tested(ClientID::codex)), "1");
    EXPECT_EQ(testedDateText(tested(ClientID::codex)), "March 5, 2025");
    for (const ClientID& id : {ClientID::claude, ClientID::cursor, ClientID::mac})
        EXPECT_EQ(testedDesktopVersionText(tested(id)), "Not recorded") << id.rawValue;
    EXPECT_EQ(tested({"org.example"}), own);
    for (const char* table : {"", "[]", "{"})
        EXPECT_NO_THROW(TestedClientConfigurationCatalog{table});
}

TEST(InstalledVersion, IsTrimmedAndSaysWhatIsMissing) {
    EXPECT_EQ(installedVersionText(std::nullopt), "Not installed");
    EXPECT_EQ(installedVersionText(InstalledApplication{.version = " ", .build = "3"}), "Unknown");
    EXPECT_EQ(installedVersionText(InstalledApplication{.version = "1.2\n", .build = " 345"}), "1.2 (345)");
}

TEST(ClientReadiness, NamesTheMostPressingNeed) {
    using enum ClientServiceAvailability;
    const std::pair<ClientReadiness, std::string> cases[] = {
        {{starting, {.accessibilityMissing = true}}, "Starting"},
        {{ready, {.accessibilityMissing = true, .restartRequired = true}}, "Accessibility required"},
        {{ready, {.realtimeVoiceMissing = true, .restartRequired = true}}, "Restart required"},
        {{ready, {.missingShortcutCount = 2}}, "Setup required"},
        {{ready}, "Ready"}};
    for (const auto& [readiness, text] : cases) {
        EXPECT_EQ(readiness.availability().text, text);
        const form::Text badge = readiness.badge();
        EXPECT_EQ(std::tie(badge.text, badge.tint, badge.style),
                  std::tuple(text, readiness.availability().tint, form::Text::Style::caption));
    }
}

} // namespace
} // namespace velk::test
