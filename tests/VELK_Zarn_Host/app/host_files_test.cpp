#include "VELK_Zarn_Host/app/single_instance_lock.hpp"
#include "connectivity/network_constants.hpp"
#include "platform/linux/file_user_defaults.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

/// Where a copy keeps what another copy must not overwrite.
struct Places {
    Path settings;
    Path product;
    std::string keychainService;
    friend bool operator==(const Places&, const Places&) = default;
};

Places placesOf(const AppInfo& info) {
    const Paths paths{.configuration = "/config", .product = "/data" / Path(info.productFolderName())};
    return {FileUserDefaults::standardFile(paths, info), paths.product,
            ControllerNetworkConstants::keychainService(info)};
}

AppInfo withIdentifier(std::string identifier) {
    return AppInfo({{"CFBundleIdentifier", std::move(identifier)}});
}

TEST(HostFiles, EachIdentifierKeepsItsSettingsFilesAndSecretsApart) {
    // The built-in identifier's stay where they always were.
    EXPECT_EQ(placesOf(AppInfo()),
              (Places{"/config/VELK Zarn/defaults.json", "/data/VELK Zarn", "com.larkfen.velkzarn.pairing"}));
    const Places development = placesOf(withIdentifier(AppInfo().identifier() + ".dev"));
    EXPECT_EQ(development.product, "/data/VELK Zarn Dev");
    const Places other = placesOf(withIdentifier("com.example.host"));
    const Places released = placesOf(AppInfo());
    for (const Places& copy : {development, other}) {
        EXPECT_NE(copy.settings, released.settings);
        EXPECT_NE(copy.product, released.product);
        EXPECT_NE(copy.keychainService, released.keychainService);
    }
    EXPECT_NE(development.settings, other.settings);
    EXPECT_NE(development.keychainService, other.keychainService);

    // A build that names its keychain service keeps it; every copy's lock is in the same folder, by name.
    AppInfo named(
        {{"CFBundleIdentifier", "com.example.host"}, {"VELKKeychainService", "com.example.secrets"}});
    EXPECT_EQ(ControllerNetworkConstants::keychainService(named), "com.example.secrets");
    EXPECT_EQ(HostSingleInstanceLock::folder({.configuration = "/config"}), "/config/VELK Zarn");
}

} // namespace
} // namespace velk
