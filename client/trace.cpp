#include "client/trace.h"

#include "contract/contract.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace client {

void trace(const char* format, ...)
{
    // Nothing is formatted for a trace no one asked for.
    const char* path = std::getenv(contract::traceFileVariable);
    if (path == nullptr || path[0] != '/') {
        return;
    }
    const int savedErrno = errno;
    char step[1024];
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(step, sizeof step, format, arguments);
    va_end(arguments);
    const std::size_t length = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), sizeof step - 1);
    // The program's name with its version: support must know which build wrote the line.
    contract::appendTraceLine("sdl-freerdp " QUENLARK_BUILD_VERSION, std::string_view(step, length));
    errno = savedErrno;
}

}  // namespace client
