#include "client/child_process.h"

#include "client/clipboard_unblock.h"
#include "client/connection_follower.h"
#include "client/error_log_relay.h"
#include "client/session_end.h"
#include "client/session_record_file.h"
#include "client/trace.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace client {

namespace {

constexpr std::array forwardedSignalNumbers = {SIGINT, SIGTERM, SIGHUP};

// Shared with the signal handler, so lock-free atomics (async-signal-safe).
std::atomic<pid_t> clientPid{0};
std::atomic<std::uint64_t> forwardedMask{0};
// Set once at the start, before any fork; the child reads its own copy.
bool brokenPipeIgnoredOnEntry = false;
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);

extern "C" void forwardSignal(int signal)
{
    const int savedErrno = errno;
    const pid_t pid = clientPid.load();
    if (pid > 0 && kill(pid, signal) == 0) {
        forwardedMask.fetch_or(std::uint64_t{1} << (signal - 1));
    }
    errno = savedErrno;
}

std::vector<char*> pointersTo(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Installs the forwarding handler for every signal not ignored on entry; an ignored signal stays ignored, for
// the client too, as whoever started the adapter meant. Returns which signals are now handled.
std::array<bool, forwardedSignalNumbers.size()> installForwarding()
{
    std::array<bool, forwardedSignalNumbers.size()> handled{};
    for (std::size_t index = 0; index < forwardedSignalNumbers.size(); ++index) {
        struct sigaction current {};
        sigaction(forwardedSignalNumbers[index], nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction forwarding {};
        forwarding.sa_handler = forwardSignal;
        sigemptyset(&forwarding.sa_mask);
        forwarding.sa_flags = SA_RESTART;
        sigaction(forwardedSignalNumbers[index], &forwarding, nullptr);
        handled[index] = true;
    }
    return handled;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeClient(const ClientStart& start, int errorLog, char* const* commandLine,
                               char* const* environment, const std::array<bool, forwardedSignalNumbers.size()>& handled,
                               const sigset_t& originalMask)
{
    // Back to the default before unblocking, so a signal forwarded before exec still ends the client.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (std::size_t index = 0; index < forwardedSignalNumbers.size(); ++index) {
        if (handled[index]) {
            sigaction(forwardedSignalNumbers[index], &defaultAction, nullptr);
        }
    }
    restoreBrokenPipeSignal();
    if (start.standardInput >= 0 && dup2(start.standardInput, STDIN_FILENO) < 0) {
        _exit(clientNotStartedCode);
    }
    if (start.argumentPipe >= 0 && fcntl(start.argumentPipe, F_SETFD, 0) != 0) {
        _exit(clientNotStartedCode);
    }
    if (errorLog >= 0 && dup2(errorLog, STDERR_FILENO) < 0) {
        _exit(clientNotStartedCode);
    }
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    execve(start.program.c_str(), commandLine, environment);
    _exit(clientNotStartedCode);
}

ChildEnd childEndFrom(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED) {
        return {ChildEndKind::Exited, info.si_status};
    }
    return {ChildEndKind::KilledBySignal, info.si_status};
}

}  // namespace

void restoreChildSignal()
{
    signal(SIGCHLD, SIG_DFL);
}

void ignoreBrokenPipeSignal()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction entry {};
    sigaction(SIGPIPE, &ignore, &entry);
    brokenPipeIgnoredOnEntry = entry.sa_handler == SIG_IGN;
}

void restoreBrokenPipeSignal()
{
    // Ignored by whoever started the adapter: the client and the hook keep it ignored, as they would
    // have without the adapter in between.
    if (brokenPipeIgnoredOnEntry) {
        return;
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(SIGPIPE, &defaultAction, nullptr);
}

ClientEnd runClient(const ClientStart& start)
{
    const std::vector<char*> commandLine = pointersTo(start.commandLine);
    const std::vector<char*> environment = pointersTo(start.environment);

    sigset_t forwardedSet;
    sigemptyset(&forwardedSet);
    for (const int number : forwardedSignalNumbers) {
        sigaddset(&forwardedSet, number);
    }
    // Blocked until the child's number is known, so no signal can slip past it.
    sigset_t originalMask;
    sigprocmask(SIG_BLOCK, &forwardedSet, &originalMask);
    const auto handled = installForwarding();

    int errorLog[2] = {-1, -1};
    if (pipe2(errorLog, O_CLOEXEC) != 0) {
        const char* reason = std::strerror(errno);
        std::fprintf(stderr, "sdl-freerdp: cannot create a pipe for the client's log: %s\n", reason);
        trace("client not started: cannot create a pipe for the client's log: %s", reason);
        sigprocmask(SIG_SETMASK, &originalMask, nullptr);
        endSession(clientNotStartedCode);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        becomeClient(start, errorLog[1], commandLine.data(), environment.data(), handled, originalMask);
    }
    if (pid < 0) {
        const char* reason = std::strerror(errno);
        std::fprintf(stderr, "sdl-freerdp: cannot start the client: %s\n", reason);
        trace("client not started: cannot start the client: %s", reason);
        sigprocmask(SIG_SETMASK, &originalMask, nullptr);
        endSession(clientNotStartedCode);
    }
    clientPid.store(pid);
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    trace("client started: process %d", static_cast<int>(pid));
    if (start.serverAddress) {
        publishSession(*start.serverAddress, pid);
    }
    for (const int descriptor : {start.standardInput, start.argumentPipe, errorLog[1]}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    ClipboardUnblocker clipboard(pid);
    ConnectionFollower connection(pid, start.serverAddress);
    const LogSigns signs = relayErrorLog(errorLog[0], pid, start.userEnd,
                                         {[&] {
                                              clipboard.look();
                                              connection.look();
                                          },
                                          [&connection](std::string_view piece) { connection.logged(piece); },
                                          [&connection] { return connection.hurried(); }});
    // The session is over: no sign may stay on screen beside the exit report's notice.
    connection.closeSign();

    // WNOWAIT leaves the child a zombie while the number is cleared, so a late signal can never reach a
    // process that reused the number.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            const char* reason = std::strerror(errno);
            std::fprintf(stderr, "sdl-freerdp: lost track of the client: %s\n", reason);
            trace("lost track of the client: %s", reason);
            endSession(clientNotStartedCode);
        }
    }
    sigprocmask(SIG_BLOCK, &forwardedSet, nullptr);
    clientPid.store(0);
    waitpid(pid, nullptr, 0);
    // The handlers stay: a signal still pending now finds no client and is dropped, and the exit hook's exec
    // puts the default back.
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    return {childEndFrom(info), ForwardedSignals{forwardedMask.load() | clipboard.signalsSent()}, signs.cancel,
            signs.certificate, connection.ended()};
}

}  // namespace client
