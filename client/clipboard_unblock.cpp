/*
 * Turns the stall watch's decisions into system calls. A look gathers facts about the client from
 * /proc and, if a thread waits on FUSE, from the control folder. It hands them to the watch and
 * carries out the answer: abort the connection, or, where the abort fails, SIGTERM and then
 * SIGKILL. The watch holds the timing between looks, so the same object must serve the client's
 * whole run. Once SIGTERM is chosen, the look blocks until the client has ended or been killed.
 */
#include "client/clipboard_unblock.h"

#include "client/descriptors.h"
#include "client/trace.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace client {

namespace {

struct ThreadWaits {
    bool forAnswer = false;
    bool forRequest = false;
};

// Merges the wait channels of the client's threads into two flags, so one waiting thread and one
// serving thread set both. A thread that ends during the walk has no readable wchan and adds
// nothing; an unreadable task folder leaves both flags false, which the watch takes as no stall.
ThreadWaits fuseWaitsOfThreads(pid_t client)
{
    ThreadWaits waits;
    const std::string tasks = "/proc/" + std::to_string(client) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return waits;
    }
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        if (const auto channel = readSmallFile(tasks + "/" + entry->d_name + "/wchan", 256)) {
            waits.forAnswer = waits.forAnswer || waitsForFuseAnswer(*channel);
            waits.forRequest = waits.forRequest || waitsForFuseRequest(*channel);
        }
    }
    closedir(folder);
    return waits;
}

std::string connectionFolder(unsigned connection)
{
    return "/sys/fs/fuse/connections/" + std::to_string(connection);
}

// None means the count can't be read, which the watch treats as requests waiting; a readable 0
// instead rules a stall out.
std::optional<unsigned long> requestsWaiting(unsigned connection)
{
    const auto text = readSmallFile(connectionFolder(connection) + "/waiting", 64);
    if (!text) {
        return std::nullopt;
    }
    return std::strtoul(text->c_str(), nullptr, 10);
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

// The connection may be dereferenced after AbortConnection because the watch gives that answer
// only for a look with clipboardMounted set, and that flag is set from the connection itself.
void ClipboardUnblocker::look()
{
    // Most looks read the wait channels only: the mounts matter once a thread of the client waits on FUSE.
    const ThreadWaits waits = fuseWaitsOfThreads(client_);
    ClipboardLook seen;
    seen.threadWaits = waits.forAnswer;
    seen.threadServes = waits.forRequest;
    std::optional<unsigned> connection;
    if (waits.forAnswer) {
        if (const auto mounts = readSmallFile("/proc/" + std::to_string(client_) + "/mountinfo", 1 << 20)) {
            connection = clipboardConnection(*mounts, client_);
        }
        seen.clipboardMounted = connection.has_value();
        if (connection) {
            seen.requestsWaiting = requestsWaiting(*connection);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    StallAction action = watch_.look(now, seen);
    if (action == StallAction::AbortConnection) {
        if (abortConnection(*connection)) {
            std::fprintf(stderr,
                         "sdl-freerdp: the client waited for good on its own clipboard file system; its "
                         "connection %u was aborted\n",
                         *connection);
            trace("client waited for good on its clipboard file system: FUSE connection %u aborted", *connection);
            return;
        }
        const char* reason = std::strerror(errno);
        std::fprintf(stderr,
                     "sdl-freerdp: the client waits for good on its own clipboard file system; its "
                     "connection %u cannot be aborted (%s), so the client is ended\n",
                     *connection, reason);
        trace("client waits for good on its clipboard file system: FUSE connection %u not aborted: %s; ending the "
              "client",
              *connection, reason);
        action = watch_.abortFailed(now);
    }
    if (action != StallAction::Terminate) {
        return;
    }
    send(SIGTERM);
    // The session is over by now: the adapter waits here for the client to go, in steps, rather than for its
    // next look, which a quiet client has ten seconds away.
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the ended client unreaped, so its exit status can still be collected
        // later. With WNOHANG, si_pid stays 0 while the client runs.
        if (waitid(P_PID, static_cast<id_t>(client_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
            return;
        }
        // An empty look is enough here: after abortFailed the watch goes by time alone and answers
        // Kill once killTime has passed.
        if (watch_.look(std::chrono::steady_clock::now(), {}) == StallAction::Kill) {
            send(SIGKILL);
            return;
        }
        usleep(100 * 1000);
    }
}

void ClipboardUnblocker::send(int signal)
{
    // The client is the adapter's child and not yet waited for, so its number cannot have been reused.
    if (kill(client_, signal) == 0) {
        // Signal n takes bit n - 1: SIGTERM (15) sets bit 14, SIGKILL (9) bit 8. A signal that
        // could not be sent is not recorded.
        signalsSent_ |= std::uint64_t{1} << (signal - 1);
        trace("client sent %s to free it from its clipboard file system", signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    }
}

}  // namespace client
