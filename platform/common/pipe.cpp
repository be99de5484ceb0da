#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::optional<Pipe> createPipe()
{
    int ends[2];
    // Both ends close-on-exec at birth, so no other thread's exec can inherit them; the read end is
    // then made inheritable on its own, as the client must receive exactly that one.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::fcntl(ends[0], F_SETFD, 0) != 0) {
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
