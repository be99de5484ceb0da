#include "platform/common/pipe_capacity.h"
#include "platform/platform.h"

#include <cerrno>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool pipeCanTake(int writeEnd, qsizetype bytes)
{
    const int flags = ::fcntl(writeEnd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    const int size = ::fcntl(writeEnd, F_GETPIPE_SZ);
    if (size < 0)
        return false;
    // What earlier writes left in the pipe takes room that its size does not show.
    int queued = 0;
    if (::ioctl(writeEnd, FIONREAD, &queued) != 0 || queued != 0)
        return false;
    if (bytes <= size)
        return true;
    // The kernel takes the new size as an int: a larger request must not wrap into a small one, which
    // would shrink the pipe.
    if (bytes > std::numeric_limits<int>::max())
        return false;
    // A user past fs.pipe-user-pages-soft gets pipes of one or two pages and may not enlarge them, and
    // no ordinary user may go past fs.pipe-max-size.
    return ::fcntl(writeEnd, F_SETPIPE_SZ, static_cast<int>(bytes)) >= bytes;
}

Result<Pipe> createPipe(qsizetype capacity)
{
    int ends[2];
    // Both ends close-on-exec at birth, so no other thread's exec can inherit them; the read end is
    // then made inheritable on its own, as the client must receive exactly that one. The write end
    // alone is non-blocking (the ends have file descriptions of their own): the client reads blocking.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Failure::ofError(errno);
    std::optional<Failure> failure;
    errno = 0;
    if (!pipeCanTake(ends[1], capacity)) {
        const QString reason = QStringLiteral("it cannot be made to hold %1 bytes").arg(capacity);
        failure = Failure{errno != 0 ? reason + QStringLiteral(": ") + Failure::ofError(errno).reason : reason};
    } else if (::fcntl(ends[0], F_SETFD, 0) != 0 || ::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        failure = Failure::ofError(errno);
    }
    if (failure) {
        ::close(ends[0]);
        ::close(ends[1]);
        return *failure;
    }
    return Pipe{ends[0], ends[1]};
}

long writeOnce(int descriptor, const QByteArray& bytes)
{
    return static_cast<long>(::write(descriptor, bytes.constData(), static_cast<size_t>(bytes.size())));
}

void closeDescriptor(int descriptor)
{
    ::close(descriptor);
}

}  // namespace platform
