#pragma once

#include "platform/web_socket.hpp"

#include <deque>
#include <map>

namespace velk::test {

/// The test is the relay at the other end of each socket.
struct FakeWebSockets final : WebSocketClient {
    struct Socket final : WebSocket {
        Socket(FakeWebSockets& owner, std::string url) : owner(owner), url(std::move(url)) {
            owner.open[this->url] = this;
        }
        ~Socket() override { owner.open.erase(url); }

        void send(const Message& message) override { sent.push_back(message); }
        Task<Message> receive() override {
            while (incoming.empty())
                co_await waiters.wait();
            const Message message = incoming.front();
            incoming.pop_front();
            co_return message;
        }

        FakeWebSockets& owner;
        std::string url;
        std::vector<Message> sent;
        std::deque<Message> incoming;
        WaitList waiters;
    };

    Task<std::unique_ptr<WebSocket>> connect(std::string url) override {
        co_return std::make_unique<Socket>(*this, std::move(url));
    }

    void tell(const std::string& url, WebSocket::Message message) {
        open.at(url)->incoming.push_back(std::move(message));
        open.at(url)->waiters.wakeAll();
    }

    std::map<std::string, Socket*> open;
};

} // namespace velk::test
