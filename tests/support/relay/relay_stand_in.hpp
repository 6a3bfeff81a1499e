#pragma once

#include "connectivity/relay/controller_transport.hpp"
#include "platform/qt/web_socket/qt_web_socket_client.hpp"
#include "support/http/loopback_http_server.hpp"
#include "support/locations.hpp"

#include <QWebSocketServer>

namespace velk::test {

/// The relay and the push service, on one loopback port. It checks tokens as they would, and routes.
class RelayStandIn {
public:
    explicit RelayStandIn(EventLoop& loop);
    ~RelayStandIn();

    std::string url() const { return http_.url() + "/"; }
    const std::vector<LoopbackHTTPServer::Request>& requests() const { return http_.requests(); }
    const std::string& hostID() const { return hostID_; }
    bool isHostOnline() const { return hosts_.size() == 2; }
    bool knows(const std::string& deviceID) const { return deviceTokens_.contains(deviceID); }
    const std::string& ownerToken() const { return ownerToken_; }

    /// While it is down it keeps its registrations, but drops and refuses every connection.
    void setDown(bool isDown);
    /// Lets in any controller, as a hostile relay would.
    bool checksTokens = true;

    /// Announces new connections of that controller on the host's control channel, as fast as the host takes
    /// them, until told to stop, as a hostile relay may.
    void floodAnnouncements(const std::string& deviceID);
    void stopFlooding();
    std::size_t announcementsSent() const { return announced_; }

    /// Sends the host this message as from the controller connection that came last, as a controller may.
    void sendAsLastController(const Bytes& message);

    /// A controller's end. It is not started.
    std::unique_ptr<RemoteControllerByteTransport>
    connect(std::string deviceID, Bytes credential,
            ControllerRemoteChannel channel = ControllerRemoteChannel::control);

private:
    LoopbackHTTPServer::Response serve(const LoopbackHTTPServer::Request& request);
    void greet(QWebSocket& socket, const Json& hello);
    void admitHost(QWebSocket& socket, const std::string& path);
    void admitController(QWebSocket& socket, const std::string& path, const std::string& deviceID);

    EventLoop& loop_;
    ScratchFolder folder_;
    QtWebSocketClient client_;
    RemoteReassemblyStore reassemblies_{loop_, folder_.path()};
    RemoteAnsweredHellos answeredHellos_;
    bool isDown_ = false;
    std::size_t announced_ = 0;
    QMetaObject::Connection flooding_;
    std::string hostID_;
    std::string ownerToken_;
    std::map<std::string, std::string> deviceTokens_;
    /// By the path of their channel.
    std::map<std::string, QWebSocket*> hosts_;
    std::map<UUID, QWebSocket*> controllers_;
    UUID lastController_;
    LoopbackHTTPServer http_;
    QWebSocketServer webSockets_{"relay", QWebSocketServer::NonSecureMode};
};

} // namespace velk::test
