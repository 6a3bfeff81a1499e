#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace velk::test {

/// A certificate for 127.0.0.1, made afresh, which the process's TLS clients trust while it exists.
struct LoopbackCertificate {
    LoopbackCertificate();
    ~LoopbackCertificate();
    LoopbackCertificate(const LoopbackCertificate&) = delete;
    LoopbackCertificate& operator=(const LoopbackCertificate&) = delete;

    /// For a server that presents it.
    QSslConfiguration serverConfiguration() const;

    QSslCertificate certificate;
    QSslKey key;

private:
    QSslConfiguration previousDefault_ = QSslConfiguration::defaultConfiguration();
};

} // namespace velk::test
