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
#include <sys/stat.h>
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

// A computer's claim, <XDG_RUNTIME_DIR>/quenlark/<this prefix><SHA-256 of the server address>: the launcher
// takes it just before it becomes the adapter, so it names the adapter's process, which an exec keeps with its
// start mark. The adapter removes it when the session ends; a launcher clears one whose process is gone.
inline constexpr std::string_view computerClaimPrefix = "computer-";

// What a claim holds: the process and its start mark (field 22 of /proc/<pid>/stat), never the connection.
inline std::string computerClaimText(long process, std::string_view startMark)
{
    std::string text = "adapter=" + std::to_string(process) + "\nstarted=";
    text.append(startMark);
    return text + "\n";
}

namespace detail {

inline bool isBidiControl(unsigned c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The length of the well-formed UTF-8 sequence that begins text, with its code point; 0 for a byte that
// begins none (a stray continuation, an overlong form, a surrogate, past U+10FFFF, cut short).
inline std::size_t utf8Sequence(std::string_view text, unsigned& codePoint)
{
    const auto first = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (first < 0x80)
        length = 1;
    else if (first >= 0xC2 && first < 0xE0)
        length = 2;
    else if (first >= 0xE0 && first < 0xF0)
        length = 3;
    else if (first >= 0xF0 && first < 0xF5)
        length = 4;
    if (length == 0 || length > text.size())
        return 0;
    codePoint = length == 1 ? first : first & (0x3Fu >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    constexpr unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < shortest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace detail

// text as it may go to a trace or a terminal: every C0 and C1 control and DEL, every line or paragraph
// separator and bidirectional control, and every byte that is no UTF-8 written as an escape (\x1b, \u{202e}).
// Read with cat, a service's or a file's words can then neither drive the terminal nor forge a line or
// reorder what is shown.
inline std::string printableText(std::string_view text)
{
    std::string printable;
    printable.reserve(text.size());
    while (!text.empty()) {
        unsigned codePoint = 0;
        const std::size_t length = detail::utf8Sequence(text, codePoint);
        char escape[16];
        int escapeLength = 0;
        if (length == 0)
            escapeLength = std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[0]));
        else if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F))
            escapeLength = std::snprintf(escape, sizeof escape, "\\x%02x", codePoint);
        else if (codePoint == 0x2028 || codePoint == 0x2029 || detail::isBidiControl(codePoint))
            escapeLength = std::snprintf(escape, sizeof escape, "\\u{%x}", codePoint);
        if (escapeLength > 0)
            printable.append(escape, static_cast<std::size_t>(escapeLength));
        else
            printable.append(text.substr(0, length));
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return printable;
}

// Appends "<UTC time>.<milliseconds>Z <program>[<pid>] <step>" as one line to the trace file, when one is
// named; program is the name with the build's version ("quenlark 0.1.0+git812.abc1234"), and step is made
// printable. errno stays as it was.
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
    line += printableText(step);
    line += '\n';
    // Opened for each line, appending, so the launcher, the adapter and the exit report share one file in
    // order; never through a link, and readable by the user alone when it is made. One write: lines of
    // several processes do not interleave. A signal that interrupts it before anything is written (a slow
    // file system) is no reason to lose the line; any other failure is. Only a regular file, opened without
    // waiting: a FIFO would hold the launcher before any notice, a terminal would take the text as commands,
    // and opening some devices does something by itself, so what stands there is looked at before the open too.
    struct stat status {};
    const bool usable = ::lstat(path, &status) != 0 || S_ISREG(status.st_mode);
    const int descriptor = usable
        ? ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600)
        : -1;
    if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        while (::write(descriptor, line.data(), line.size()) < 0 && errno == EINTR) {}
    }
    if (descriptor >= 0)
        ::close(descriptor);
    errno = savedErrno;
}

}  // namespace contract
