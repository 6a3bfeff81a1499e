#include "platform/linux/host_instance.hpp"

#include "base/crypto.hpp"
#include "base/private_folder.hpp"
#include "base/text.hpp"
#include "platform/linux/file_user_defaults.hpp"
#include "platform/linux/xdg_paths.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

namespace velk {
namespace {

constexpr std::string_view productName = "VELK Zarn";

/// The built-in identifier's folder is where it always was, and so is its development build's: the built-in
/// identifier followed by ".dev", exactly. Any other identifier, a development one included, names another
/// host, which keeps its files apart from both.
std::string productFolderName(const AppInfo& info) {
    static const std::string builtIn = AppInfo().identifier();
    if (info.identifier() == builtIn)
        return std::string(productName);
    if (info.identifier() == builtIn + ".dev")
        return fmt::format("{} Dev", productName);
    return fmt::format("{} {}", productName, text::percentEncoded(info.identifier()));
}

bool fitsSocketAddress(const Path& path) {
    return path.native().size() < sizeof(sockaddr_un::sun_path);
}

/// Short whatever the environment says, so that any path named after another fits in a socket address. It
/// must be the user's alone: whoever could put a socket there could take the launches.
Path shortPrivateFolder() {
    return claimPrivateFolder(fmt::format("/tmp/velk-zarn-{}", ::geteuid()));
}

} // namespace

HostInstance::HostInstance(AppInfo info, Paths paths, const Path& dataFolder)
    : info_(std::move(info)), identifier_(info_.identifier()), paths_(std::move(paths)) {
    paths_.product = dataFolder / productFolderName(info_);
}

HostInstance HostInstance::ofUser(AppInfo info) {
    Paths paths = xdgPaths();
    const Path data = xdgDataHome(paths.home);
    return {std::move(info), std::move(paths), data};
}

Path HostInstance::settingsFile() const {
    return FileUserDefaults::standardFile(paths_, info_);
}

std::string HostInstance::keychainService() const {
    // Another identifier is another host, whose pairings and secrets must not replace these.
    const std::string builtIn = "com.larkfen.velkzarn.pairing";
    return info_.configuredName("VELKKeychainService")
        .value_or(info_.isBuiltIn() ? builtIn : builtIn + "." + text::percentEncoded(identifier_));
}

Path HostInstance::launchSocket() const {
    Path besideLock = paths_.product / "Launch";
    if (fitsSocketAddress(besideLock))
        return besideLock;
    // A name made from it in a short private folder, which the same folder always gives.
    constexpr std::size_t digestCharacters = 32;
    const std::string digest = encodeHex(sha256(asBytes(besideLock.native()))).substr(0, digestCharacters);
    return shortPrivateFolder() / (digest + ".open");
}

bool HostInstance::lock() {
    if (lock_)
        return true;
    if (identifier_.empty())
        return false;
    createPrivateFolder(paths_.product);
    FileDescriptor folder(::open(paths_.product.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        throw FileError("open", paths_.product);
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
        lock_ = std::move(folder);
        return true;
    }
    if (errno == EWOULDBLOCK)
        return false;
    throw FileError("lock", paths_.product);
}

} // namespace velk
