#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (or another loopback address) for the redeem road: it records what arrives and answers
// the way a test tells it to, on threads of its own while the road blocks the test's thread.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

// Writes the answer to one request on its connection; stopping turns true when the fixture ends.
using Responder =
    std::function<void(int connection, const ReceivedRequest& request, const std::atomic<bool>& stopping)>;

// A complete answer with a Content-Length; extraHeaders are whole "Name: value\r\n" lines.
Responder answering(int status, const QByteArray& body, const QByteArray& extraHeaders = {});
// Reads the request and then says nothing until the client gives up.
Responder keepingSilent();
// Sends the status line and headers of a long answer, then one byte per interval.
Responder dripping(int intervalMilliseconds);
// Closes the connection without a word.
Responder closingAtOnce();
// Sends the head of a 400-byte answer and part of its body, then resets the connection (RST, not FIN).
Responder resettingMidAnswer();

class HttpFixture {
public:
    explicit HttpFixture(Responder responder, const QString& address = QStringLiteral("127.0.0.1"));
    ~HttpFixture();
    HttpFixture(const HttpFixture&) = delete;
    HttpFixture& operator=(const HttpFixture&) = delete;

    int port() const { return port_; }
    QString base() const;  // http://<address>:<port>
    std::vector<ReceivedRequest> requests() const;
    int connections() const { return connections_; }

private:
    void acceptConnections();
    void serve(int connection);

    Responder responder_;
    QString address_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};
