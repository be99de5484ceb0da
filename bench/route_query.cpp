// The route query alone, paired: the launcher's lookup (the kernel asked over rtnetlink, in process)
// against starting `ip -o route get ADDR` and reading its answer, which the launcher did before.
//   bench_route_query [HOST] [ROUNDS]
// Prints the median and the 10th and 90th percentiles of each, in microseconds.
#include "platform/platform.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

// What the launcher ran before: the utility with its answer on a pipe, read to its end, then reaped.
bool askRouteUtility(const char* address)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* const arguments[] = {const_cast<char*>("/usr/sbin/ip"), const_cast<char*>("-o"),
                               const_cast<char*>("route"),        const_cast<char*>("get"),
                               const_cast<char*>(address),        nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, arguments[0], &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }
    std::array<char, 4096> buffer;
    ssize_t count = 0;
    while ((count = ::read(ends[0], buffer.data(), buffer.size())) > 0 || (count < 0 && errno == EINTR)) {}
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return true;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

template <typename Work> double microsecondsOf(Work work)
{
    const auto began = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 500;
    if (!platform::outputInterfaceToward(QString::fromUtf8(host)) || !askRouteUtility(host)) {
        std::fprintf(stderr, "no route toward %s, or no /usr/sbin/ip\n", host);
        return 1;
    }
    std::vector<double> inProcess;
    std::vector<double> utility;
    for (int round = 0; round < rounds; ++round) {
        inProcess.push_back(microsecondsOf([&] { (void)platform::outputInterfaceToward(QString::fromUtf8(host)); }));
        utility.push_back(microsecondsOf([&] { askRouteUtility(host); }));
    }
    std::printf("Route query toward %s (%d rounds, microseconds)\n", host, rounds);
    std::printf("| variant | median | p10 | p90 |\n|---|---|---|---|\n");
    std::printf("| in process (rtnetlink) | %.1f | %.1f | %.1f |\n", quantile(inProcess, 0.5), quantile(inProcess, 0.1),
                quantile(inProcess, 0.9));
    std::printf("| ip -o route get | %.1f | %.1f | %.1f |\n", quantile(utility, 0.5), quantile(utility, 0.1),
                quantile(utility, 0.9));
    return 0;
}
