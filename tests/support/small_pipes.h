#pragma once
// Runs code as a user past fs.pipe-user-pages-soft: in a child process with a user id of its own that
// first uses up that user's pipe allowance, so that every new pipe it makes holds two pages and may not
// be enlarged. The global limit stays as it is: other users' pipes keep their size while it runs, and
// nothing is left to restore however the test ends (the kernel gives the allowance back with the
// child's descriptors). Root is exempt from the limit and alone may take another user id. Needs root.

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace small_pipes {

// No account has an id this high; the child adds its process id, so children of tests that run at the
// same time use up allowances of their own.
inline constexpr uid_t firstTestUser = 1500000000;
// What body returns when its pipes were not small after all: the test then proves nothing.
inline constexpr int pipesNotSmall = 99;
// The child's own statuses when it could not set the scene.
inline constexpr int userNotTaken = 98;
inline constexpr int allowanceNotUsedUp = 97;

// The capacity of a new pipe of this process, in bytes; -1 when none can be created.
inline int newPipeCapacity()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const int size = ::fcntl(ends[1], F_GETPIPE_SZ);
    ::close(ends[0]);
    ::close(ends[1]);
    return size;
}

// Holds pipes, each enlarged as far as an ordinary user may, until a new one comes out smaller than a
// pipe of this user's first: the user's pages are then past the soft limit. The descriptors stay open
// (close-on-exec) for as long as the process lives.
inline bool useUpPipeAllowance()
{
    int largest = 1024 * 1024;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> largest;
    const int ordinary = newPipeCapacity();
    if (ordinary <= 0)
        return false;
    std::vector<int> held;
    for (;;) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        // The write end alone keeps the pipe, and what it counts against the user.
        ::close(ends[0]);
        if (::fcntl(ends[1], F_GETPIPE_SZ) < ordinary) {
            ::close(ends[1]);
            return true;
        }
        // Refused once the enlarged pipe would pass the limit; the pipe still counts at its ordinary size.
        ::fcntl(ends[1], F_SETPIPE_SZ, largest);
        held.push_back(ends[1]);
    }
}

// The child's exit status (128 + signal for a signal), or none when it had not ended within allowed and
// was killed: a hang.
inline std::optional<int> runAsOrdinaryUserWithSmallPipes(const std::function<int()>& body,
                                                          std::chrono::milliseconds allowed)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Enough descriptors for the pipes that use up the allowance, whatever pipe-max-size allows.
        rlimit descriptors{};
        ::getrlimit(RLIMIT_NOFILE, &descriptors);
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
        const uid_t user = firstTestUser + static_cast<uid_t>(::getpid());
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(userNotTaken);
        if (!useUpPipeAllowance())
            ::_exit(allowanceNotUsedUp);
        ::_exit(body());
    }
    std::optional<int> result;
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    int status = 0;
    while (child > 0) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return result;
}

}  // namespace small_pipes
