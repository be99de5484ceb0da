/*
 * Builds one UTC-stamped line in a fixed buffer and appends it to the file QUENLARK_LOG names,
 * provided that is an absolute path. A failure to open or write is ignored, so tracing never stops
 * the caller.
 */
#include "client/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace client {

void trace(const char* format, ...)
{
    const char* path = std::getenv("QUENLARK_LOG");
    if (path == nullptr || path[0] != '/') {
        return;
    }
    // Put back at the end, so a caller can trace between a failed call and its look at errno.
    const int savedErrno = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char line[1024];
    std::size_t length = std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%S", &parts);
    length += static_cast<std::size_t>(std::snprintf(line + length, sizeof line - length, ".%03ldZ sdl-freerdp[%d] ",
                                                     now.tv_nsec / 1000000, static_cast<int>(getpid())));
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(line + length, sizeof line - length - 1, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text would have had, so a cut line is clamped to 1022
    // bytes; the newline then lands at index 1022, 1023 bytes in all.
    length = written < 0 ? length : std::min(length + static_cast<std::size_t>(written), sizeof line - 2);
    line[length++] = '\n';
    // Opened for each line, appending, never through a link; one write, so lines of processes do not interleave.
    const int descriptor = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (descriptor >= 0) {
        static_cast<void>(write(descriptor, line, length));
        close(descriptor);
    }
    errno = savedErrno;
}

}  // namespace client
