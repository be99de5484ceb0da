#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// A user past fs.pipe-user-pages-soft gets pipes of one or two pages and may not enlarge them: such a
// pipe cannot take the whole hand-off before the client exists to read it.
bool holdsAtLeast(int descriptor, qsizetype capacity)
{
    const int size = ::fcntl(descriptor, F_GETPIPE_SZ);
    if (size >= capacity)
        return true;
    return ::fcntl(descriptor, F_SETPIPE_SZ, static_cast<int>(capacity)) >= capacity;
}

}  // namespace

std::optional<Pipe> createPipe(qsizetype capacity)
{
    int ends[2];
    // Both ends close-on-exec at birth, so no other thread's exec can inherit them; the read end is
    // then made inheritable on its own, as the client must receive exactly that one. The write end
    // alone is non-blocking (the ends have file descriptions of their own): the client reads blocking.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    if (!holdsAtLeast(ends[1], capacity) || ::fcntl(ends[0], F_SETFD, 0) != 0
        || ::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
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
