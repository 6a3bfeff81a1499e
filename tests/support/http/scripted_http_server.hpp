#pragma once

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk::test {

/// Answers each request with these bytes and hangs up, or, with `endless`, goes on sending that text again
/// and again; with `isSilent`, says nothing. Over TLS when it has a configuration. It runs while a `RealLoop`
/// does.
class ScriptedServer final : public QTcpServer {
public:
    /// Header lines without end.
    static inline const std::string headerLines = std::string(64 * 1024, 'a') + ": b\r\n";
    /// The most it sends endlessly to one connection.
    static constexpr qint64 mostWritten = 64 << 20;

    explicit ScriptedServer(std::string reply, std::string endless = "", bool isSilent = false,
                            std::optional<QSslConfiguration> tls = std::nullopt);

    /// Of a relay's registration.
    std::string url() const;

    /// The latest request, and how many came.
    std::string request;
    std::size_t requestCount = 0;
    bool isHungUp = false;
    qint64 written = 0;
    /// The reply a byte at a time, each once the one before has left.
    bool isTrickled = false;

private:
    void incomingConnection(qintptr descriptor) override;
    void answer();
    void trickle();
    void more();
    void write(const std::string& bytes);

    std::string reply_;
    std::string endless_;
    bool isSilent_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<QSslSocket> connection_;
    std::vector<std::unique_ptr<QSslSocket>> closed_;
};

} // namespace velk::test
