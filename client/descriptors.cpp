#include "client/descriptors.h"

#include "client/core/command_line.h"
#include "client/core/session_code.h"
#include "client/session_end.h"
#include "client/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace client {

namespace {

[[noreturn]] void failToStart(const char* what)
{
    const int error = errno;
    trace("client not started: %s: %s", what, std::strerror(error));
    std::fprintf(stderr, "sdl-freerdp: %s: %s\n", what, std::strerror(error));
    endSession(clientNotStartedCode);
}

// For kernels without close_range's close-on-exec flag: walk the open descriptors one by one.
void markListedDescriptorsCloseOnExec()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return;
    }
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name || descriptor <= 2 || descriptor == own) {
            continue;
        }
        const int flags = fcntl(static_cast<int>(descriptor), F_GETFD);
        if (flags >= 0) {
            fcntl(static_cast<int>(descriptor), F_SETFD, flags | FD_CLOEXEC);
        }
    }
    closedir(folder);
}

}  // namespace

void openStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // open returns the lowest free number, which is this one.
            open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

void markInheritedDescriptorsCloseOnExec()
{
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        markListedDescriptorsCloseOnExec();
    }
}

std::string readArgumentText(int descriptor)
{
    std::string text;
    char buffer[16384];
    while (true) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failToStart("cannot read the arguments");
        }
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > maximumArgumentTextBytes) {
            errno = EMSGSIZE;
            failToStart("the arguments are longer than 60000 bytes");
        }
    }
    // A standard stream stays open (at its end) so that no pipe of the adapter's can take its number.
    if (descriptor > STDERR_FILENO) {
        close(descriptor);
    }
    return text;
}

int pipeHolding(std::string_view bytes)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        failToStart("cannot create a pipe for the client");
    }
    // A user past fs.pipe-user-pages-soft gets pipes of one or two pages and may not enlarge them; the
    // client only reads once it runs, so a pipe too small for the bytes would block this write for ever.
    const auto needed = static_cast<int>(bytes.size());
    if (fcntl(ends[1], F_GETPIPE_SZ) < needed && fcntl(ends[1], F_SETPIPE_SZ, needed) < needed) {
        failToStart("cannot make the client's pipe hold its text");
    }
    // Non-blocking all the same, so nothing the size check missed can make the write wait.
    if (fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        failToStart("cannot set up the client's pipe");
    }
    while (!bytes.empty()) {
        const ssize_t count = write(ends[1], bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failToStart("cannot write to the client's pipe");
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    close(ends[1]);
    return ends[0];
}

std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    return text;
}

}  // namespace client
