#include "VELK_Zarn_Host/app/graphical_front.hpp"

#include "VELK_Zarn_Host/app/single_instance_lock.hpp"
#include "base/crypto.hpp"
#include "base/private_folder.hpp"
#include "base/text.hpp"

#include <QApplication>
#include <QLocalSocket>
#include <fmt/core.h>
#include <sys/un.h>
#include <unistd.h>

namespace velk {
namespace {

constexpr int connectionTimeoutMilliseconds = 1000;

bool fitsSocketAddress(const Path& path) {
    return path.native().size() < sizeof(sockaddr_un::sun_path);
}

/// Short whatever the environment says, so that any path named after another fits in a socket address. It
/// must be the user's alone: whoever could put a socket there could take the launches.
Path shortPrivateFolder() {
    return claimPrivateFolder(fmt::format("/tmp/velk-zarn-{}", ::geteuid()));
}

/// Beside the single-instance lock, in a folder private to the user: a launch that finds the lock held finds
/// this too, whatever its temporary folders. When that path is too long for a socket address, a name made
/// from it in a short private folder, which the same settings always give. Connecting is the whole message.
/// Throws `Error` when there is no such folder.
QString launchSocket(const AppInfo& info, const Paths& paths) {
    const Path besideLock =
        HostSingleInstanceLock::folder(paths) / (text::percentEncoded(info.identifier()) + ".open");
    if (fitsSocketAddress(besideLock))
        return qt(besideLock.native());
    constexpr std::size_t digestCharacters = 32;
    const std::string digest = encodeHex(sha256(asBytes(besideLock.native()))).substr(0, digestCharacters);
    return qt((shortPrivateFolder() / (digest + ".open")).native());
}

} // namespace

GraphicalFront::GraphicalFront(HostApplication& application, const std::function<void()>& quit)
    : application_(application),
      loginItem_(context_.info, context_.paths, QApplication::applicationFilePath().toStdString()),
      window_(services(), quit),
      tray_(application.server(), [this] { window_.open(); }, quit) {
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(qt(context_.info.identifier()));
    application.components().mac->applications().openHostWindow = [this] { window_.open(); };
    listenForLaunches();
    if (!window_.hasCompletedSetup() || !QSystemTrayIcon::isSystemTrayAvailable())
        window_.open();
}

GraphicalFront::~GraphicalFront() {
    application_.components().mac->applications().openHostWindow = nullptr;
}

SettingsServices GraphicalFront::services() {
    HostComponents& components = application_.components();
    return {context_,
            application_.server(),
            components.externalAdapters,
            components.remote,
            components.transcription,
            components.dictation,
            components.codex->service().keyboardShortcuts(),
            application_.workspace(),
            loginItem_,
            updater_};
}

void GraphicalFront::listenForLaunches() {
    QObject::connect(&launches_, &QLocalServer::newConnection, [this] {
        while (QLocalSocket* launch = launches_.nextPendingConnection())
            launch->deleteLater();
        window_.open();
    });
    // The single-instance lock is ours, so whatever is there was left by a crash.
    createPrivateFolder(HostSingleInstanceLock::folder(context_.paths));
    try {
        const QString socket = launchSocket(context_.info, context_.paths);
        QLocalServer::removeServer(socket);
        launches_.listen(socket);
    } catch (const Error&) {
        // A second launch says that it could not reach this copy.
    }
}

bool GraphicalFront::reopenRunningInstance(const AppInfo& info, const Paths& paths) {
    QLocalSocket socket;
    try {
        socket.connectToServer(launchSocket(info, paths));
    } catch (const Error&) {
        return false;
    }
    return socket.waitForConnected(connectionTimeoutMilliseconds);
}

} // namespace velk
