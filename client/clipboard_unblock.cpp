#include "client/clipboard_unblock.h"

#include "client/descriptors.h"
#include "client/trace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace client {

namespace {

bool anyThreadWaitsForFuse(pid_t client)
{
    const std::string tasks = "/proc/" + std::to_string(client) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return false;
    }
    bool waits = false;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const auto channel = readSmallFile(tasks + "/" + entry->d_name + "/wchan", 256);
        if (channel && waitsForFuseAnswer(*channel)) {
            waits = true;
            break;
        }
    }
    closedir(folder);
    return waits;
}

std::string connectionFolder(unsigned connection)
{
    return "/sys/fs/fuse/connections/" + std::to_string(connection);
}

unsigned long requestsWaiting(unsigned connection)
{
    const auto text = readSmallFile(connectionFolder(connection) + "/waiting", 64);
    return text ? std::strtoul(text->c_str(), nullptr, 10) : 0;
}

bool abortConnection(unsigned connection)
{
    const std::string path = connectionFolder(connection) + "/abort";
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    const bool written = write(descriptor, "1", 1) == 1;
    close(descriptor);
    return written;
}

}  // namespace

void ClipboardUnblocker::look()
{
    // Most looks end here: no thread of the client waits on any FUSE file system.
    const bool threadWaits = anyThreadWaitsForFuse(client_);
    std::optional<unsigned> connection;
    unsigned long waiting = 0;
    if (threadWaits) {
        if (const auto mounts = readSmallFile("/proc/" + std::to_string(client_) + "/mountinfo", 1 << 20)) {
            connection = clipboardConnection(*mounts, client_);
        }
        if (connection) {
            waiting = requestsWaiting(*connection);
        }
    }
    if (!watch_.look(std::chrono::steady_clock::now(), threadWaits, waiting)) {
        return;
    }
    if (abortConnection(*connection)) {
        std::fprintf(stderr,
                     "sdl-freerdp: the client waited for good on its own clipboard file system; its "
                     "connection %u was aborted\n",
                     *connection);
        trace("client waited for good on its clipboard file system: FUSE connection %u aborted", *connection);
    } else {
        const char* reason = std::strerror(errno);
        std::fprintf(stderr,
                     "sdl-freerdp: the client waits for good on its own clipboard file system; its "
                     "connection %u cannot be aborted: %s\n",
                     *connection, reason);
        trace("client waits for good on its clipboard file system: FUSE connection %u not aborted: %s", *connection,
              reason);
    }
}

}  // namespace client
