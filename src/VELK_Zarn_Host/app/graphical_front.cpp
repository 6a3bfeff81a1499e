#include "VELK_Zarn_Host/app/graphical_front.hpp"

#include "base/private_folder.hpp"

#include <QApplication>
#include <QLocalSocket>

namespace velk {
namespace {

constexpr int connectionTimeoutMilliseconds = 1000;

/// Throws `Error` when there is no place for it.
QString launchSocket(const HostInstance& instance) {
    return qt(instance.launchSocket().native());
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
    try {
        createPrivateFolder(context_.paths.product);
        const QString socket = launchSocket(application_.instance());
        QLocalServer::removeServer(socket);
        launches_.listen(socket);
    } catch (const Error&) {
        // A second launch says that it could not reach this copy.
    }
}

bool GraphicalFront::reopenRunningInstance(const HostInstance& instance) {
    QLocalSocket socket;
    try {
        socket.connectToServer(launchSocket(instance));
    } catch (const Error&) {
        return false;
    }
    return socket.waitForConnected(connectionTimeoutMilliseconds);
}

} // namespace velk
