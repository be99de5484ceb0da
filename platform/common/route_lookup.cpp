// The output interface toward a host, as the kernel's routing table gives it: the host is resolved
// with the system resolver and its first address is handed to `ip -o route get`, which prints
// "ADDR dev NAME ...". The utility runs directly (no shell) with its errors sent to the null device.
#include "platform/platform.h"

#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// The numeric form of the host's first address, or none when it does not resolve.
std::optional<QByteArray> firstAddressOf(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::array<char, NI_MAXHOST> numeric{};
    const int status =
        ::getnameinfo(found->ai_addr, found->ai_addrlen, numeric.data(), numeric.size(), nullptr, 0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    if (status != 0)
        return std::nullopt;
    return QByteArray(numeric.data());
}

const char* routeUtility()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return nullptr;
}

// Runs the utility with its standard output to a pipe and gives what it printed; none when it
// cannot be started. The standard input and the environment are the launcher's own.
std::optional<QByteArray> routeQueryOutput(const char* utility, const QByteArray& address)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    QByteArray addressArgument = address;
    char* const arguments[] = {const_cast<char*>(utility), const_cast<char*>("-o"), const_cast<char*>("route"),
                               const_cast<char*>("get"),   addressArgument.data(),  nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, utility, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }

    QByteArray output;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t count = ::read(ends[0], buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        output.append(buffer.data(), count);
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return output;
}

// The word after the first "dev" of the answer; the exit status is not looked at.
std::optional<QString> deviceNamed(const QByteArray& output)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    if (decoder.hasError())
        return std::nullopt;
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype index = 0; index + 1 < words.size(); ++index) {
        if (words[index] == QLatin1String("dev"))
            return words[index + 1];
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> outputInterfaceToward(const QString& host)
{
    const std::optional<QByteArray> address = firstAddressOf(host);
    if (!address)
        return std::nullopt;
    const char* utility = routeUtility();
    if (utility == nullptr)
        return std::nullopt;
    const std::optional<QByteArray> output = routeQueryOutput(utility, *address);
    if (!output)
        return std::nullopt;
    return deviceNamed(*output);
}

}  // namespace platform
