// The trace a support request asks for: silent unless QUENLARK_LOG names a file, then one line a step.
#include "platform/platform.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

QByteArray timestamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::gmtime_r(&now.tv_sec, &parts);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char withMilliseconds[64];
    std::snprintf(withMilliseconds, sizeof withMilliseconds, "%.*s.%03ldZ", static_cast<int>(length), text,
                  now.tv_nsec / 1000000);
    return QByteArray(withMilliseconds);
}

}  // namespace

void traceStep(const QString& step)
{
    const char* path = std::getenv("QUENLARK_LOG");
    if (path == nullptr || path[0] != '/')
        return;
    const int savedErrno = errno;
    // Opened for each line, appending, so the launcher, the adapter and the exit report share one file in
    // order; never through a link, and readable by the user alone when it is made.
    const int descriptor = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (descriptor >= 0) {
        QByteArray line = timestamp() + " quenlark[" + QByteArray::number(::getpid()) + "] " + step.toUtf8();
        line.replace('\n', ' ');
        line.append('\n');
        // One write: lines of several processes do not interleave.
        static_cast<void>(::write(descriptor, line.constData(), static_cast<size_t>(line.size())));
        ::close(descriptor);
    }
    errno = savedErrno;
}

void traceFailure(const QString& step, int error)
{
    traceStep(step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace platform
