#include "platform/platform.h"

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace platform {

qint64 processId()
{
    return ::getpid();
}

bool processExists(qint64 id)
{
    if (id <= 0 || id != static_cast<pid_t>(id))
        return false;
    // Signal 0 only asks; a process of another user refuses it but exists all the same.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace platform
