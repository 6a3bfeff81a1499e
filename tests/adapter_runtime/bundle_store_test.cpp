#include "adapter_protocol/limits.hpp"
#include "adapter_runtime/bundle_store.hpp"
#include "base/crypto.hpp"
#include "support/adapters/puppet.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::StartsWith;

struct BundleStore : testing::Test {
    template <typename T>
    std::string failureOf(Task<T> task) {
        return test::failureOf([&] { loop.run(std::move(task)); });
    }

    InstalledAdapter installApproved(const test::Puppet& client) {
        const auto installed = loop.run(store.install(client.write(scratch.path())));
        return loop.run(store.approve(client.id, installed.digest));
    }

    std::vector<std::string> listed() {
        std::vector<std::string> entries;
        for (const InstalledAdapter& adapter : loop.run(store.list()).adapters)
            entries.push_back(adapter.id().rawValue + (adapter.isApproved ? " approved" : ""));
        return entries;
    }

    std::set<std::string> rootEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            names.insert(entry.path().filename());
        return names;
    }

    test::ScratchFolder scratch;
    test::ManualLoop loop;
    const Path root = scratch / "product/Adapters";
    AdapterBundleStore store{loop, root};
    const test::Puppet puppet{{"org.a"}};
};

TEST_F(BundleStore, DigestsNamesPermissionsAndContentsInTheOrderOfWholePaths) {
    const Path bundle = puppet.write(scratch.path());
    for (const char* name : {"lib/x", "lib.txt", "lib-a", ".hidden"})
        writeFileAtomically(bundle / name, "!", fs::perms(0644));
    fs::create_directory(bundle / "empty");

    const std::string input = ".hidden420!adapter.json384" + readFile(bundle / "adapter.json") +
                              "lib-a420!lib.txt420!lib/x420!puppet.py448" + readFile(bundle / "puppet.py");
    EXPECT_EQ(loop.run(store.install(bundle / "")).digest, encodeHex(sha256(asBytes(input))));
}

TEST_F(BundleStore, RefusesABadBundleAndKeepsTheInstalledOne) {
    installApproved(puppet);
    const auto growTo = [](std::uintmax_t total) {
        return [total](const Path& bundle) {
            const auto used = fs::file_size(bundle / "adapter.json") + fs::file_size(bundle / "puppet.py");
            test::appendToFile(bundle / "big", "");
            fs::resize_file(bundle / "big", total - used);
        };
    };
    const auto replace = [](const char* name, std::function<void(const Path&)> make) {
        return [=](const Path& bundle) {
            fs::remove_all(*name ? bundle / name : bundle);
            make(*name ? bundle / name : bundle);
        };
    };
    const auto fifo = [](const Path& path) { ::mkfifo(path.c_str(), 0700); };
    const auto plainFile = [](const Path& path) { test::appendToFile(path, "{}"); };
    const auto link = [](const Path& path) { fs::create_symlink("/", path); };

    const std::pair<std::function<void(const Path&)>, std::string> cases[] = {
        {replace("", plainFile), "Choose a .velkzarnclient adapter bundle"},
        {replace("", link), "Adapter bundles may not contain symbolic links"},
        {replace("adapter.json", link), "Adapter bundles may not contain symbolic links"},
        {replace("adapter.json", fifo), "The adapter bundle has no adapter.json manifest"},
        {replace("adapter.json", plainFile), "The adapter manifest is invalid: "},
        {replace("puppet.py", plainFile), "The adapter executable is missing or is not executable"},
        {replace("puppet.py", fifo), "The adapter executable is missing or is not executable"},
        {growTo(VELKAdapterLimits::maximumBundleBytes + 1), "The adapter bundle exceeds 64 MB"},
    };
    for (const auto& [spoil, sentence] : cases) {
        const test::ScratchFolder folder;
        const Path bundle = puppet.write(folder.path());
        spoil(bundle);
        EXPECT_THAT(failureOf(store.install(bundle)), StartsWith(sentence));
    }
    EXPECT_EQ(failureOf(store.install(test::Puppet{{"mac"}}.write(scratch.path()))),
              "The adapter manifest is invalid: invalidClientID");
    EXPECT_THAT(listed(), testing::ElementsAre("org.a approved"));

    const Path largest = puppet.write(scratch.path());
    growTo(VELKAdapterLimits::maximumBundleBytes)(largest);
    EXPECT_EQ(failureOf(store.inspect(largest)), "no error");
}

TEST_F(BundleStore, TakesTheLongestIDWhoseFolderFitsAndRefusesOneLonger) {
    const ClientID longest{"org." + std::string(120, 'a') + "." +
                           std::string(VELKAdapterLimits::maximumClientIDBytes - 125, 'b')};
    const auto bundleOf = [&](const ClientID& id, const Path& folder) {
        const Path bundle = test::Puppet{{longest}}.write(folder);
        auto manifest = decodeJson<AdapterBundleManifest>(readFile(bundle / "adapter.json"));
        manifest.client.id = id;
        manifest.client.displayName = "Long";
        writeFileAtomically(bundle / "adapter.json", encodeJson(manifest));
        return bundle;
    };
    const auto installed = loop.run(store.install(bundleOf(longest, scratch.path())));
    loop.run(store.approve(longest, installed.digest));
    EXPECT_THAT(listed(), testing::ElementsAre(longest.rawValue + " approved"));
    EXPECT_TRUE(fs::is_directory(loop.run(store.dataDirectory(longest))));

    const ClientID longer{longest.rawValue + "b"};
    EXPECT_EQ(failureOf(store.install(bundleOf(longer, scratch / "longer"))),
              "The adapter manifest is invalid: invalidClientID");
}

TEST_F(BundleStore, AnInstallClearsWhatAKilledOneLeftBehind) {
    fs::create_directories(root / ".install-0A1B.velkzarnclient/lib");
    test::appendToFile(root / ".install-0A1B.velkzarnclient/lib/x", "!");
    test::appendToFile(root / ".hidden", "the user's");
    installApproved(puppet);
    EXPECT_EQ(rootEntries(), (std::set<std::string>{".hidden", "approvals.json", "org.a.velkzarnclient"}));
}

TEST_F(BundleStore, AReplacementKilledBetweenItsMovesKeepsTheInstalledBundle) {
    installApproved({{"org.b"}});
    installApproved(puppet);
    // Where two folders cannot change places in one step, the installed one is first set aside.
    const Path copy = root / ".install-0A1B.velkzarnclient";
    fs::copy(root / "org.a.velkzarnclient", copy, fs::copy_options::recursive);
    test::appendToFile(copy / "newer", "!");
    fs::rename(root / "org.a.velkzarnclient", copy.native() + ".old");
    EXPECT_THAT(listed(), testing::ElementsAre("org.a approved", "org.b approved"));
    EXPECT_EQ(rootEntries(),
              (std::set<std::string>{"approvals.json", "org.a.velkzarnclient", "org.b.velkzarnclient"}));

    // Killed after the new one took its place, what was set aside is only clutter.
    fs::copy(root / "org.b.velkzarnclient", root / ".install-0C1D.velkzarnclient.old",
             fs::copy_options::recursive);
    EXPECT_THAT(listed(), testing::ElementsAre("org.a approved", "org.b approved"));
    EXPECT_EQ(rootEntries(),
              (std::set<std::string>{"approvals.json", "org.a.velkzarnclient", "org.b.velkzarnclient"}));
}

/// Sets or clears the flag that keeps even root from removing a file. False where the file system has none.
bool setImmutable(const Path& file, bool isImmutable) {
    const FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (!opened || ::ioctl(opened.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = isImmutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ::ioctl(opened.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

/// Keeps a removal from taking the file, or lets it: by the immutable flag where it may be set, else, for
/// anyone but root, by a folder that may not be changed. False where neither holds.
bool setStuck(const Path& file, bool isStuck) {
    if (!isStuck) {
        fs::permissions(file.parent_path(), fs::perms(0755));
        return setImmutable(file, false);
    }
    if (setImmutable(file, true))
        return true;
    std::error_code error;
    fs::permissions(file.parent_path(), fs::perms(0555), error);
    return !error && ::geteuid() != 0;
}

TEST_F(BundleStore, AnUninstallCutShortHidesNoOtherClient) {
    installApproved({{"org.b"}});
    const Path bundle = installApproved(puppet).bundleURL;
    // The removal stops at a file that comes after the manifest, as a kill would.
    for (int index = 0; index < 8; ++index)
        test::appendToFile(bundle / fmt::format("part{}/file", index), "!");
    std::vector<std::string> order;
    for (const auto& entry : fs::directory_iterator(bundle))
        order.push_back(entry.path().filename());
    const auto manifest = std::ranges::find(order, "adapter.json");
    const auto later =
        std::find_if(manifest, order.end(), [](const auto& name) { return name.starts_with("part"); });
    ASSERT_NE(later, order.end());
    const Path stuck = bundle / *later / "file";
    if (!setStuck(stuck, true))
        GTEST_SKIP() << "Root, and no immutable files here";
    const ScopeExit release([&] {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename() == "file")
                setStuck(entry.path(), false);
    });

    try {
        loop.run(store.uninstall(puppet.id));
    } catch (const FileError&) {
    }
    EXPECT_THAT(listed(), testing::ElementsAre("org.b approved"));

    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "file")
            setStuck(entry.path(), false);
    EXPECT_THAT(listed(), testing::ElementsAre("org.b approved"));
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"approvals.json", "org.b.velkzarnclient"}));
}

TEST_F(BundleStore, RefusesABundleWithAFolderThatCannotBeListed) {
    const Path bundle = puppet.write(scratch.path());
    test::appendToFile(bundle / "hidden/payload", "!");
    for (const Path& path : {scratch.path(), bundle, bundle / "adapter.json", bundle / "puppet.py"})
        fs::permissions(path, fs::perms(0755));
    fs::permissions(bundle / "hidden", fs::perms(0111));

    // Root could list it all the same, and another user cannot come down the whole path.
    const ScopeExit goBack([folder = fs::current_path()] { fs::current_path(folder); });
    fs::current_path(scratch.path());
    const bool isRoot = ::geteuid() == 0;
    ASSERT_TRUE(!isRoot || ::seteuid(65534) == 0);
    EXPECT_THAT(failureOf(store.inspect(bundle.filename())), StartsWith("Could not list everything in"));
    ASSERT_TRUE(!isRoot || ::seteuid(0) == 0);
    fs::permissions(bundle / "hidden", fs::perms::owner_all);
}

TEST_F(BundleStore, TiesAnApprovalToTheContentsThatWereReviewed) {
    installApproved({{"Org.b"}});
    const InstalledAdapter approved = installApproved(puppet);
    EXPECT_THAT(listed(), testing::ElementsAre("org.a approved", "Org.b approved"));
    EXPECT_EQ(Json::parse(readFile(root / "approvals.json"))["org.a"], approved.digest);

    test::appendToFile(approved.executableURL, "#");
    EXPECT_THAT(listed(), testing::ElementsAre("org.a", "Org.b approved"));
    EXPECT_EQ(failureOf(store.approve(puppet.id, approved.digest)),
              "The adapter manifest is invalid: The adapter changed before approval");

    EXPECT_EQ(loop.run(store.install(puppet.write(scratch.path()))).digest, approved.digest);
    EXPECT_THAT(listed(), testing::ElementsAre("org.a", "Org.b approved"));
    EXPECT_THAT(rootEntries(),
                testing::ElementsAre("Org.b.velkzarnclient", "approvals.json", "org.a.velkzarnclient"));
}

TEST_F(BundleStore, AListingKeepsADigestOnlyWhileTheBundleStaysAsItWas) {
    const InstalledAdapter approved = installApproved(puppet);
    const Path bundle = approved.bundleURL;
    // Old enough that a change would show in its stamp.
    const auto age = [&] {
        for (const auto& item : fs::recursive_directory_iterator(bundle))
            fs::last_write_time(item.path(), fs::file_time_type::clock::now() - 1h);
    };
    age();
    const Path extra = bundle / "notes.txt";
    const std::function<void()> changes[] = {
        [&] { test::appendToFile(approved.executableURL, "#"); },
        [&] { test::appendToFile(extra, "x"); },
        [&] { fs::permissions(extra, fs::perms::owner_exec, fs::perm_options::add); },
        [&] { fs::remove(extra); },
    };
    std::string digest = approved.digest;
    for (const auto& change : changes) {
        const auto before = loop.run(store.list()).adapters.at(0).digest;
        EXPECT_EQ(before, digest);
        change();
        age();
        digest = loop.run(store.list()).adapters.at(0).digest;
        EXPECT_NE(digest, before);
        EXPECT_EQ(digest, loop.run(store.inspect(bundle)).digest);
    }
}

TEST_F(BundleStore, UninstallsTheBundleButNotItsData) {
    const InstalledAdapter installed = installApproved(puppet);
    const Path data = loop.run(store.dataDirectory(puppet.id));
    EXPECT_EQ(data, scratch / "product/Adapter Data/org.a");
    EXPECT_EQ(fs::status(data.parent_path()).permissions(), fs::perms::owner_all);
    fs::copy(installed.bundleURL, root / "copy.velkzarnclient");

    loop.run(store.uninstall(puppet.id));
    EXPECT_THAT(listed(), testing::IsEmpty());
    EXPECT_EQ(readFile(root / "approvals.json"), "{}");
    EXPECT_TRUE(fs::exists(data));
    EXPECT_EQ(failureOf(store.uninstall(puppet.id)), "The adapter is not installed");
    EXPECT_EQ(failureOf(store.uninstall({"../../org.a"})), "The adapter is not installed");
}

TEST_F(BundleStore, NeverWritesOverApprovalsThatItCannotRead) {
    const InstalledAdapter installed = installApproved(puppet);
    const Path approvals = root / "approvals.json";

    fs::remove(approvals);
    ::mkfifo(approvals.c_str(), 0600);
    EXPECT_THAT(listed(), testing::ElementsAre("org.a"));
    EXPECT_THAT(failureOf(store.approve(puppet.id, installed.digest)), StartsWith("Could not"));
    EXPECT_TRUE(fs::is_fifo(approvals));

    fs::remove(approvals);
    test::appendToFile(approvals, R"({"org.b":"12)");
    EXPECT_TRUE(loop.run(store.approve(puppet.id, installed.digest)).isApproved);
    EXPECT_EQ(readFile(root / *rootEntries().upper_bound("approvals.json")), R"({"org.b":"12)");
}

} // namespace
} // namespace velk
