#pragma once
// Runs code as a user past fs.pipe-user-pages-soft would: in a child process of an ordinary user while
// the soft limit is at its lowest, so every new pipe of that user holds one or two pages and may not
// be enlarged. Root is exempt from the limit, hence the child of its own. Needs root.

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace small_pipes {

inline constexpr const char* softLimitFile = "/proc/sys/fs/pipe-user-pages-soft";
inline constexpr uid_t ordinaryUser = 65534;  // nobody
// What body returns when its pipes were not small after all: the test then proves nothing.
inline constexpr int pipesNotSmall = 99;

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

// The child's exit status (128 + signal for a signal), or none when it had not ended within allowed and
// was killed: a hang.
inline std::optional<int> runAsOrdinaryUserWithSmallPipes(const std::function<int()>& body,
                                                          std::chrono::milliseconds allowed)
{
    std::string saved;
    std::ifstream(softLimitFile) >> saved;
    std::ofstream(softLimitFile) << 1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(ordinaryUser) != 0 || ::setuid(ordinaryUser) != 0)
            ::_exit(98);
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
    std::ofstream(softLimitFile) << saved;
    return result;
}

}  // namespace small_pipes
