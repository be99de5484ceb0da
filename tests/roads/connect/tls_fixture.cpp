/*
 * Makes a short-lived certificate with the openssl tool and runs a Python https server that
 * presents it. The constructor waits for the server's "port N" line, so port() is ready once it
 * returns, and stays 0 if the first line is a different one. Later output gathers in output_,
 * which requests() parses as one JSON object per line.
 */
#include "tests/roads/connect/tls_fixture.h"

#include <QJsonDocument>

bool makeSelfSignedCertificate(const QString& folder, const QString& subjectAltName)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=quenlark test",
                   "-addext", "subjectAltName=" + subjectAltName, "-keyout", folder + "/key.pem", "-out",
                   folder + "/cert.pem"});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

TlsFixture::TlsFixture(const QString& certificateFolder, const QStringList& extraArguments)
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(QUENLARK_SOURCE_DIR "/tests/roads/connect/tls_fixture_server.py"),
                               "--cert", certificateFolder + "/cert.pem", "--key", certificateFolder + "/key.pem"}
                       + extraArguments);
    while (process_.waitForReadyRead(10000)) {
        output_ += process_.readAllStandardOutput();
        const qsizetype end = output_.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = output_.left(end);
            // What follows the port line is kept, as it may already hold logged requests.
            output_ = output_.mid(end + 1);
            if (line.startsWith("port "))
                port_ = line.mid(5).toInt();
            break;
        }
    }
}

TlsFixture::~TlsFixture()
{
    process_.kill();
    process_.waitForFinished(5000);
}

std::vector<QJsonObject> TlsFixture::requests()
{
    // Gives late lines up to 200 ms to arrive. output_ is not emptied, so each call returns the
    // whole log again.
    process_.waitForReadyRead(200);
    output_ += process_.readAllStandardOutput();
    std::vector<QJsonObject> logged;
    for (const QByteArray& line : output_.split('\n')) {
        if (!line.trimmed().isEmpty())
            logged.push_back(QJsonDocument::fromJson(line).object());
    }
    return logged;
}
