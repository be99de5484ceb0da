#pragma once
// What the launcher and the adapter agree on, spelled once: the hand-off, the environment between them
// and the trace both write. Header-only and without Qt, so the adapter links nothing for it.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace contract {

// The longest hand-off, in bytes of UTF-8: it fits a Linux pipe (64 KiB) without a reader, so the launcher
// writes it whole before it becomes the client.
inline constexpr std::size_t maximumHandOffBytes = 60000;

// The adapter's one argument: this, followed by the number of the descriptor the hand-off is read from.
inline constexpr std::string_view argumentsFromDescriptor = "/args-from:fd:";

// The launcher's own executable, which the adapter runs with --exited <code> when the client ends.
inline constexpr const char* exitHookVariable = "QUENLARK_EXIT_HOOK";
// The start time in whole seconds since 1970, which the exit report reads.
inline constexpr const char* startTimeVariable = "QUENLARK_START";
// The seconds the machine had slept since boot at the start, which the exit report compares with its own.
inline constexpr const char* startSuspendedVariable = "QUENLARK_START_SUSPENDED";
// The user's own XDG_CONFIG_HOME (empty for none), which the adapter gives the exit hook back.
inline constexpr const char* userConfigurationVariable = "QUENLARK_XDG_CONFIG_HOME";
// The trace file every program of a start writes to, when it names one by an absolute path.
inline constexpr const char* traceFileVariable = "QUENLARK_LOG";

// Appends "<UTC time>.<milliseconds>Z <program>[<pid>] <step>" as one line to the trace file, when one is
// named; program is the name with the build's version ("quenlark 0.1.0+git812.abc1234"). A line break in
// step becomes a space. errno stays as it was.
inline void appendTraceLine(std::string_view program, std::string_view step)
{
    const char* path = std::getenv(traceFileVariable);
    if (path == nullptr || path[0] != '/')
        return;
    const int savedErrno = errno;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::gmtime_r(&now.tv_sec, &parts);
    char stamp[64];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03ldZ ", now.tv_nsec / 1000000);
    std::string line = stamp;
    line.append(program).append("[").append(std::to_string(::getpid())).append("] ");
    for (const char character : step)
        line += character == '\n' ? ' ' : character;
    line += '\n';
    // Opened for each line, appending, so the launcher, the adapter and the exit report share one file in
    // order; never through a link, and readable by the user alone when it is made. One write: lines of
    // several processes do not interleave. A signal that interrupts it before anything is written (a slow
    // file system) is no reason to lose the line; any other failure is.
    const int descriptor = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (descriptor >= 0) {
        while (::write(descriptor, line.data(), line.size()) < 0 && errno == EINTR) {}
        ::close(descriptor);
    }
    errno = savedErrno;
}

}  // namespace contract
