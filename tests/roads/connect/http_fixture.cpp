/*
 * Serves HTTP to tests from a real loopback socket on a port the system picks. An acceptor thread
 * gives each connection a worker, which reads one request, records it under mutex_ and passes the
 * socket to the Responder chosen by the test. Responders answer in full, stay silent, drip bytes
 * or break off; serve() closes the socket once they return. The accepting and reading loops poll
 * in short steps and look at stopping_, which the destructor sets before it joins the threads.
 */
#include "tests/roads/connect/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

// Bounds how long an idle loop takes to notice stopping_, and so how long the destructor waits for
// it.
constexpr int pollMilliseconds = 100;

bool sendAll(int connection, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished peer
        // an error return; SIGPIPE would end the whole test process.
        const ssize_t count =
            ::send(connection, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += count;
    }
    return true;
}

// True when the peer has closed its side (or the connection broke) within the wait.
bool peerClosed(int connection, int milliseconds)
{
    pollfd entry{connection, POLLIN, 0};
    if (::poll(&entry, 1, milliseconds) <= 0)
        return false;
    char byte;
    // poll reports POLLIN for data as well as for a close, and recv tells them apart: 0 is an
    // orderly close, -1 a broken connection, 1 a byte that is dropped while the peer counts as
    // open.
    return ::recv(connection, &byte, 1, MSG_DONTWAIT) <= 0;
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 307:
        return "Temporary Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Reads one request: the head up to the blank line, then Content-Length bytes of body.
std::optional<ReceivedRequest> readRequest(int connection, const std::atomic<bool>& stopping)
{
    QByteArray data;
    qsizetype headEnd = -1;
    qsizetype bodyLength = 0;
    ReceivedRequest request;
    for (;;) {
        // The 4 is the blank line's \r\n\r\n. With "POST /x HTTP/1.1" and "Content-Length: 2",
        // headEnd is 35, the body starts at 39 and the request is complete at 41 bytes. Testing
        // before the poll keeps a request that came in one piece from waiting for more.
        if (headEnd >= 0 && data.size() >= headEnd + 4 + bodyLength) {
            request.body = data.mid(headEnd + 4, bodyLength);
            return request;
        }
        if (stopping)
            return std::nullopt;
        pollfd entry{connection, POLLIN, 0};
        if (::poll(&entry, 1, pollMilliseconds) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return std::nullopt;
        data.append(buffer, count);
        // Searches all data so far, since the blank line may be split between two reads. Once
        // found, the head is not parsed again.
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headEnd).split('\n');
            // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes. value() gives
            // an empty string for a missing part, where indexing would be out of range.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            for (qsizetype index = 1; index < lines.size(); ++index) {
                const qsizetype colon = lines[index].indexOf(':');
                // Skips lines with no colon (-1) or no name (0). Names are stored in lower case
                // because HTTP ignores their case, so lookups must use lower case too.
                if (colon > 0)
                    request.headers.insert(lines[index].left(colon).trimmed().toLower(),
                                           lines[index].mid(colon + 1).trimmed());
            }
            bodyLength = request.headers.value("content-length", "0").toLongLong();
        }
    }
}

}  // namespace

Responder answering(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    return [=](int connection, const ReceivedRequest&, const std::atomic<bool>&) {
        // Each line in extraHeaders must bring its own \r\n, because the last \r\n here is the
        // blank line that ends the head.
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonFor(status)
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
        sendAll(connection, head + body);
        // Let the client read everything before the connection goes.
        ::shutdown(connection, SHUT_WR);
        peerClosed(connection, 2000);
    };
}

Responder keepingSilent()
{
    return [](int connection, const ReceivedRequest&, const std::atomic<bool>& stopping) {
        // The poll inside peerClosed paces this loop, so the empty body does not spin.
        while (!stopping && !peerClosed(connection, pollMilliseconds)) {}
    };
}

Responder dripping(int intervalMilliseconds)
{
    return [=](int connection, const ReceivedRequest&, const std::atomic<bool>& stopping) {
        if (!sendAll(connection,
                     "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{"))
            return;
        for (;;) {
            // The interval is rounded up to whole polls: 200 ms takes two, 250 ms takes three. The
            // promised 1000000 bytes would need over two days at 200 ms each, so the client keeps
            // waiting.
            for (int waited = 0; waited < intervalMilliseconds; waited += pollMilliseconds) {
                if (stopping || peerClosed(connection, pollMilliseconds))
                    return;
            }
            if (!sendAll(connection, " "))
                return;
        }
    };
}

Responder closingAtOnce()
{
    // Doing nothing is enough: serve() closes the connection when the responder returns.
    return [](int, const ReceivedRequest&, const std::atomic<bool>&) {};
}

Responder resettingMidAnswer()
{
    return [](int connection, const ReceivedRequest&, const std::atomic<bool>&) {
        sendAll(connection,
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n"
                "Connection: close\r\n\r\n{\"host\": \"127.0.0.1\", \"username\": \"some");
        // Gives the client time to take in the 39 body bytes of the promised 400, since a reset
        // may discard what it has not read yet. The reset itself comes when serve() closes the
        // socket.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Closing with a zero linger time sends RST.
        const linger abort{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    };
}

HttpFixture::HttpFixture(Responder responder, const QString& address)
    : responder_(std::move(responder))
    , address_(address)
{
    // Any loopback literal, IPv4 or IPv6, so a test can stand up a second host beside 127.0.0.1.
    sockaddr_in6 ipv6{};
    // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the real port
    // into the same structure.
    sockaddr_in ipv4{};
    const bool isIpv6 = address.contains(QLatin1Char(':'));
    sockaddr* socketAddress = isIpv6 ? reinterpret_cast<sockaddr*>(&ipv6) : reinterpret_cast<sockaddr*>(&ipv4);
    socklen_t length = isIpv6 ? sizeof ipv6 : sizeof ipv4;
    ipv6.sin6_family = AF_INET6;
    ipv4.sin_family = AF_INET;
    const bool parsed = isIpv6 ? ::inet_pton(AF_INET6, address.toLatin1().constData(), &ipv6.sin6_addr) == 1
                               : ::inet_pton(AF_INET, address.toLatin1().constData(), &ipv4.sin_addr) == 1;
    listener_ = ::socket(isIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!parsed || listener_ < 0 || ::bind(listener_, socketAddress, length) != 0 || ::listen(listener_, 16) != 0
        || ::getsockname(listener_, socketAddress, &length) != 0)
        throw std::runtime_error("cannot listen on " + address.toStdString());
    port_ = ntohs(isIpv6 ? ipv6.sin6_port : ipv4.sin_port);
    // Started last, when the listener and port_ are ready. A client connecting before the first
    // accept waits in the listen queue.
    acceptor_ = std::thread([this] { acceptConnections(); });
}

HttpFixture::~HttpFixture()
{
    stopping_ = true;
    // The acceptor goes first because it adds to workers_; after this join the list can be walked
    // without a lock.
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listener_);
}

QString HttpFixture::base() const
{
    const QString host =
        address_.contains(QLatin1Char(':')) ? QLatin1Char('[') + address_ + QLatin1Char(']') : address_;
    return QStringLiteral("http://%1:%2").arg(host).arg(port_);
}

std::vector<ReceivedRequest> HttpFixture::requests() const
{
    // Returns a copy made under the lock, as workers may still be adding requests.
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpFixture::acceptConnections()
{
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, pollMilliseconds) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Counted on accept, so a connection that never sends a whole request counts here but is
        // missing from requests().
        ++connections_;
        workers_.emplace_back([this, connection] { serve(connection); });
    }
}

void HttpFixture::serve(int connection)
{
    // One request per connection: every answer closes it.
    if (const std::optional<ReceivedRequest> request = readRequest(connection, stopping_)) {
        {
            // Recorded before the answer, so a test that has its answer also finds the request.
            // The inner block frees the lock before the responder, which may run for long and
            // would hold up requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        responder_(connection, *request, stopping_);
    }
    ::close(connection);
}
