#include "platform/linux/file_user_defaults.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;

TEST(FileUserDefaults, StoresPlainJsonPrivatelyEvenWhenTheProgramQuitsAtOnce) {
    const test::ScratchFolder folder;
    const Path file = folder / "defaults.json";
    writeFileAtomically(file, R"({"kept":[1],"removed":true})", fs::perms{0644});
    {
        test::RealLoop loop;
        FileUserDefaults defaults(loop, file);
        EXPECT_EQ(defaults.get<std::string>("kept"), std::nullopt);
        defaults.set("bytes", Bytes{1, 2, 3});
        defaults.remove("removed");
        EXPECT_THROW(defaults.set("poison", std::nan("")), JsonError);
    }
    EXPECT_EQ(Json::parse(readFile(file)), R"({"bytes":"AQID","kept":[1]})"_json);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms{0600});
}

TEST(FileUserDefaults, SetsADamagedFileAside) {
    const test::ScratchFolder folder;
    writeFileAtomically(folder / "defaults.json", "{broken");
    test::ManualLoop loop;
    FileUserDefaults defaults(loop, folder / "defaults.json");
    const Path aside = fs::directory_iterator(folder.path())->path();
    defaults.set("a", 1);
    loop.drain();

    EXPECT_EQ(readFile(aside), "{broken");
    EXPECT_EQ(Json::parse(readFile(folder / "defaults.json")), R"({"a":1})"_json);
}

TEST(XdgPaths, FallBackToTheHomeFolderAndRefuseASharedTemporaryFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    const Paths paths = xdgPaths(AppInfo({{"CFBundleIdentifier", "com.example.helper.dev"}}));
    EXPECT_EQ(paths.product, paths.home / ".local/share/VELK Zarn Dev");
    EXPECT_EQ(paths.logs("App"), paths.home / ".config/App/logs");
    fs::create_directories(paths.home / "Library/Logs/App");
    EXPECT_EQ(paths.logs("App"), paths.home / "Library/Logs/App");

    fs::permissions(paths.temporary, fs::perms::all);
    EXPECT_THROW(xdgPaths(AppInfo()), Error);
}

} // namespace
} // namespace velk
