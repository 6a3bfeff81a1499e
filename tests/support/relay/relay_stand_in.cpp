#include "support/relay/relay_stand_in.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

#include <QWebSocket>

namespace velk::test {
namespace {

void tell(QWebSocket& socket, const Json::Object& message) {
    socket.sendTextMessage(QString::fromStdString(Json(message).dump()));
}

} // namespace

RelayStandIn::RelayStandIn(EventLoop& loop)
    : loop_(loop), http_([this](const auto& request) { return serve(request); }) {
    http_.onUpgrade = [this](QTcpSocket* socket) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        webSockets_.handleConnection(socket);
    };
    QObject::connect(&webSockets_, &QWebSocketServer::newConnection, [this] {
        QWebSocket* socket = webSockets_.nextPendingConnection();
        socket->setParent(&webSockets_);
        QObject::connect(socket, &QWebSocket::textMessageReceived, [this, socket](const QString& hello) {
            greet(*socket, Json::parse(hello.toStdString()));
        });
    });
}

RelayStandIn::~RelayStandIn() {
    setDown(true);
}

void RelayStandIn::floodAnnouncements(const std::string& deviceID) {
    QWebSocket* host = hosts_.at("/v1/relay/" + hostID_);
    const auto topUp = [this, host, deviceID] {
        constexpr qint64 waiting = 256 * 1024;
        constexpr int batch = 100;
        while (host->bytesToWrite() < waiting) {
            for (int index = 0; index < batch; ++index, ++announced_)
                tell(*host, {{"type", "peerConnected"},
                             {"connectionID", text::lowercased(UUID::random().string())},
                             {"deviceID", deviceID}});
        }
    };
    flooding_ = QObject::connect(host, &QWebSocket::bytesWritten, topUp);
    topUp();
}

void RelayStandIn::stopFlooding() {
    QObject::disconnect(flooding_);
}

void RelayStandIn::setDown(bool isDown) {
    isDown_ = isDown;
    for (QWebSocket* socket : webSockets_.findChildren<QWebSocket*>())
        socket->abort();
}

std::unique_ptr<RemoteControllerByteTransport> RelayStandIn::connect(std::string deviceID, Bytes credential,
                                                                     ControllerRemoteChannel channel) {
    return std::make_unique<RemoteControllerByteTransport>(
        RelayServices{loop_, client_, reassemblies_, answeredHellos_},
        RelayEndpoint{*RelayURL::parse(url()), hostID_, channel}, std::move(deviceID), std::move(credential));
}

void RelayStandIn::sendAsLastController(const Bytes& message) {
    Bytes addressed(lastController_.bytes.begin(), lastController_.bytes.end());
    append(addressed, message);
    hosts_.at("/v1/relay/" + hostID_)
        ->sendBinaryMessage(QByteArray(asText(addressed).data(), std::ssize(addressed)));
}

LoopbackHTTPServer::Response RelayStandIn::serve(const LoopbackHTTPServer::Request& request) {
    if (isDown_)
        return {503};
    const auto segments = text::split(request.target, '/');
    if (segments.at(1) != "hosts")
        return {202};

    const std::string token = request.headers.at("authorization").substr(std::string_view("Bearer ").size());
    if (!ownerToken_.empty() && token != ownerToken_)
        return {403};
    if (segments.size() == 3) {
        hostID_ = segments[2];
        ownerToken_ = request.method == "PUT" ? token : "";
    } else if (const std::string deviceID = *text::percentDecoded(segments.at(4)); request.method == "PUT") {
        deviceTokens_[deviceID] = Json::parse(request.body)["token"].string().value();
    } else {
        deviceTokens_.erase(deviceID);
    }
    return {204};
}

void RelayStandIn::greet(QWebSocket& socket, const Json& hello) {
    const std::string path = socket.requestUrl().path().toStdString();
    const std::string deviceID = hello["deviceID"].string().value_or("");
    const bool isUnderstood = !isDown_ && hello["type"] == "hello" && hello["version"] == 1 &&
                              path.starts_with("/v1/relay/" + hostID_);
    if (isUnderstood && hello["role"] == "host" && hello["token"] == ownerToken_)
        admitHost(socket, path);
    else if (isUnderstood && hello["role"] == "controller" &&
             (!checksTokens || (knows(deviceID) && hello["token"] == deviceTokens_[deviceID])))
        admitController(socket, path, deviceID);
    else
        tell(socket, {{"type", "error"}, {"code", "authentication_failed"}});
}

void RelayStandIn::admitHost(QWebSocket& socket, const std::string& path) {
    hosts_[path] = &socket;
    QObject::connect(&socket, &QWebSocket::disconnected, [this, &socket] {
        std::erase_if(hosts_, [&](const auto& entry) { return entry.second == &socket; });
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& message) {
        UUID id;
        std::copy_n(message.begin(), id.bytes.size(), id.bytes.begin());
        if (controllers_.contains(id))
            controllers_[id]->sendBinaryMessage(message.sliced(std::ssize(id.bytes)));
    });
    tell(socket, {{"type", "ready"}});
}

void RelayStandIn::admitController(QWebSocket& socket, const std::string& path, const std::string& deviceID) {
    if (!hosts_.contains(path))
        return tell(socket, {{"type", "error"}, {"code", "host_offline"}});
    const UUID id = UUID::random();
    const std::string connectionID = text::lowercased(id.string());
    controllers_[id] = &socket;
    lastController_ = id;
    QObject::connect(&socket, &QWebSocket::disconnected, [=, this] {
        controllers_.erase(id);
        if (hosts_.contains(path))
            tell(*hosts_[path], {{"type", "peerDisconnected"}, {"connectionID", connectionID}});
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [=, this](const QByteArray& message) {
        if (hosts_.contains(path))
            hosts_[path]->sendBinaryMessage(QByteArray(asText(id.bytes).data(), std::ssize(id.bytes)) +
                                            message);
    });
    tell(*hosts_[path], {{"type", "peerConnected"}, {"connectionID", connectionID}, {"deviceID", deviceID}});
    tell(socket, {{"type", "ready"}, {"connectionID", connectionID}, {"hostOnline", true}});
}

} // namespace velk::test
