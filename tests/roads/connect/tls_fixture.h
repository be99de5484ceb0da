#pragma once
// An https server process on 127.0.0.1 (tls_fixture_server.py) and the certificate it presents.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// Writes a self-signed certificate and its key (cert.pem, key.pem) into folder for the given
// subjectAltName, such as "DNS:api.test,IP:127.0.0.1"; false when openssl fails.
bool makeSelfSignedCertificate(const QString& folder, const QString& subjectAltName);

class TlsFixture {
public:
    // Starts the server with the certificate in folder; extraArguments choose its answers.
    TlsFixture(const QString& certificateFolder, const QStringList& extraArguments);
    ~TlsFixture();

    int port() const { return port_; }
    // The requests it has logged so far (method, path, body).
    std::vector<QJsonObject> requests();

private:
    QProcess process_;
    int port_ = 0;
    QByteArray output_;
};
