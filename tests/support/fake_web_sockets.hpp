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

        /// Leaves on a later turn of the loop, once the test lets it.
        Task<> send(Message message) override {
            if (isClosed)
                throw Error("The socket is closed");
            sent.push_back(std::move(message));
            co_await yield();
            while (isStalled && !isClosed)
                co_await waiters.wait();
            if (isBroken) {
                isClosed = true;
                waiters.wakeAll();
            }
            if (isClosed)
                throw Error("The socket is closed");
        }
        void resume() {
            isStalled = false;
            waiters.wakeAll();
        }
        void close(std::uint16_t code) override {
            closeCodes.push_back(code);
            isClosed = true;
            waiters.wakeAll();
        }
        Task<Message> receive() override {
            while (incoming.empty() && !isClosed)
                co_await waiters.wait();
            if (incoming.empty())
                throw Error("The socket is closed");
            const Message message = incoming.front();
            incoming.pop_front();
            co_return message;
        }

        FakeWebSockets& owner;
        std::string url;
        std::vector<Message> sent;
        std::deque<Message> incoming;
        /// What it sends waits until `resume`.
        bool isStalled = false;
        /// What it sends fails, and closes it.
        bool isBroken = false;
        bool isClosed = false;
        std::vector<std::uint16_t> closeCodes;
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
