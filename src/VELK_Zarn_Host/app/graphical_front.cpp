#include "VELK_Zarn_Host/app/graphical_front.hpp"

#include "VELK_Zarn_Host/app/single_instance_lock.hpp"
#include "base/private_folder.hpp"
#include "base/text.hpp"

#include <QApplication>
#include <QLocalSocket>
#include <sys/un.h>

namespace velk {
namespace {

constexpr int connectionTimeoutMilliseconds = 1000;

/// Beside the single-instance lock, in a folder private to the user: a launch that finds the lock held finds
/// this too, whatever its temporary folders. A path too long for a socket address stays in the temporary
/// folder. Connecting is the whole message.
QString launchSocket(const AppInfo& info, const Paths& paths) {
    const std::string name = text::percentEncoded(info.identifier()) + ".open";
    const Path besideLock = HostSingleInstanceLock::folder(paths) / name;
    return qt(
        (besideLock.native().size() < sizeof(sockaddr_un::sun_path) ? besideLock : paths.temporary / name)
            .native());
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
    const QString socket = launchSocket(context_.info, context_.paths);
    QLocalServer::removeServer(socket);
    launches_.listen(socket);
}

void GraphicalFront::reopenRunningInstance(const AppInfo& info, const Paths& paths) {
    QLocalSocket socket;
    socket.connectToServer(launchSocket(info, paths));
    socket.waitForConnected(connectionTimeoutMilliseconds);
}

} // namespace velk
