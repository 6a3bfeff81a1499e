#include "platform/linux/host_instance.hpp"
#include "support/locations.hpp"

#include <gtest/gtest.h>
#include <sys/un.h>

#include <set>

namespace velk {
namespace {

AppInfo withIdentifier(std::string identifier) {
    return AppInfo({{"CFBundleIdentifier", std::move(identifier)}});
}

const std::string builtIn = AppInfo().identifier();

TEST(HostInstance, EachIdentifierKeepsItsFolderSettingsSecretsAndSocketApart) {
    struct Places {
        std::string identifier;
        Path product;
    };
    const Places cases[] = {
        // Where they always were.
        {builtIn, "/data/VELK Zarn"},
        {builtIn + ".dev", "/data/VELK Zarn Dev"},
        // Only that one is the development build's: these are other hosts.
        {builtIn + ".dev.second", "/data/VELK Zarn com.larkfen.velkzarn.helper.dev.second"},
        {"com.example.dev", "/data/VELK Zarn com.example.dev"},
        {"com.example/host", "/data/VELK Zarn com.example%2Fhost"}};
    std::set<Path> products, settings, sockets;
    std::set<std::string> services;
    for (const auto& [identifier, product] : cases) {
        const HostInstance instance(withIdentifier(identifier), {.configuration = "/config"}, "/data");
        EXPECT_EQ(instance.paths().product, product);
        EXPECT_EQ(instance.childGroupsRecord().parent_path(), product);
        products.insert(instance.paths().product);
        settings.insert(instance.settingsFile());
        sockets.insert(instance.launchSocket());
        services.insert(instance.keychainService());
    }
    for (const std::size_t count : {products.size(), settings.size(), sockets.size(), services.size()})
        EXPECT_EQ(count, std::size(cases));

    const HostInstance released(AppInfo(), {.configuration = "/config"}, "/data");
    EXPECT_EQ(released.settingsFile(), "/config/VELK Zarn/defaults.json");
    EXPECT_EQ(released.keychainService(), "com.larkfen.velkzarn.pairing");
    // A build that names its keychain service keeps it.
    const HostInstance named(AppInfo({{"CFBundleIdentifier", "com.example.host"},
                                      {"VELKKeychainService", " com.example.secrets"}}),
                             {}, "/data");
    EXPECT_EQ(named.keychainService(), "com.example.secrets");
}

TEST(HostInstance, ALaunchSocketTooLongForAnAddressIsNamedAfterItInAShortFolder) {
    const Path deep = "/" + std::string(sizeof(sockaddr_un::sun_path), 'x');
    const Path socket = HostInstance(AppInfo(), {}, deep).launchSocket();
    EXPECT_LT(socket.native().size(), sizeof(sockaddr_un::sun_path));
    EXPECT_EQ(HostInstance(AppInfo(), {}, deep).launchSocket(), socket);
    EXPECT_NE(HostInstance(withIdentifier(builtIn + ".dev"), {}, deep).launchSocket(), socket);
}

TEST(HostInstance, TwoHostsNeverRunOnOneProductFolder) {
    const test::ScratchFolder scratch;
    const auto instance = [&](const std::string& identifier, const Path& configuration) {
        return std::make_unique<HostInstance>(withIdentifier(identifier),
                                              Paths{.configuration = configuration}, scratch / "data");
    };
    auto first = instance(builtIn + ".dev", scratch / "config");
    ASSERT_TRUE(first->lock());
    EXPECT_TRUE(first->lock()) << "It is this one's already";
    // The lock is the folder's: whatever the settings, a second host of that folder does not run.
    EXPECT_FALSE(instance(builtIn + ".dev", scratch / "other config")->lock());
    // Another identifier is another folder.
    const auto second = instance(builtIn + ".dev.second", scratch / "config");
    EXPECT_TRUE(second->lock());

    first.reset();
    EXPECT_TRUE(instance(builtIn + ".dev", scratch / "other config")->lock()) << "It ended with its holder";

    EXPECT_FALSE(instance("", scratch / "config")->lock());
    EXPECT_FALSE(exists(instance("", scratch / "config")->paths().product));
}

TEST(HostInstance, AProductFolderThatIsALinkIsNotLocked) {
    const test::ScratchFolder scratch;
    const HostInstance instance(AppInfo(), {}, scratch.path());
    std::filesystem::create_directory(scratch / "elsewhere");
    std::filesystem::create_directory_symlink(scratch / "elsewhere", instance.paths().product);
    EXPECT_THROW(HostInstance(AppInfo(), {}, scratch.path()).lock(), FileError);
}

} // namespace
} // namespace velk
