/*
 * Reacts to what the connection watch reads in the client's log. Log pieces drive one path: a
 * fresh loss starts the sign as a child process with a pipe each way, later attempts are written
 * to it, and a reconnect loop ends the client. Timed looks drive the other: they read the sign's
 * answer and check the kernel's TCP tables for the client's connection. Both share the watch and
 * the sign's descriptors, where a negative input descriptor means that no sign shows.
 */
#include "client/connection_follower.h"

#include "client/child_process.h"
#include "client/descriptors.h"
#include "client/trace.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace client {

namespace {

// The numbers of the process's sockets, from its descriptors' links ("socket:[N]").
std::vector<unsigned long> socketInodes(pid_t pid)
{
    std::vector<unsigned long> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = opendir(folder.c_str());
    if (descriptors == nullptr) {
        return inodes;
    }
    // A link such as "socket:[48213]" yields 48213; files, pipes and the folder's dot entries fail
    // the readlink or the pattern and are skipped.
    while (const dirent* entry = readdir(descriptors)) {
        char target[64];
        const std::string path = folder + "/" + entry->d_name;
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        target[length] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) {
            inodes.push_back(inode);
        }
    }
    closedir(descriptors);
    return inodes;
}

// The window program beside the adapter, as the bundle installs them.
std::string windowProgram()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(self, static_cast<std::size_t>(length));
    // Keeps the path up to and including its last slash, so "/opt/app/bin/adapter" becomes
    // "/opt/app/bin/quenlark-notice" whatever the working folder or PATH.
    return path.substr(0, path.rfind('/') + 1) + "quenlark-notice";
}

}  // namespace

ConnectionFollower::ConnectionFollower(pid_t client, const std::optional<std::string>& address)
    : client_(client)
    , port_(serverPort(address.value_or("")))
{
}

ConnectionFollower::~ConnectionFollower()
{
    closeSign();
}

void ConnectionFollower::logged(std::string_view piece)
{
    // Taken before the feed, so that the sign is started only by the piece that turns the state to
    // lost, not by each later piece of the same loss.
    const bool wasLost = watch_.lost();
    watch_.feed(piece, ConnectionWatch::Clock::now());
    // The loop state can outlast this piece; the check on ended_ keeps a second SIGTERM from being
    // sent and an earlier reason from being overwritten.
    if (watch_.looping() && ended_ == EndedByAdapter::No) {
        trace("the client reconnects in a loop: ended");
        endClient(EndedByAdapter::ReconnectLoop);
        return;
    }
    if (watch_.lost() && !wasLost) {
        trace("the client lost its connection: the reconnecting sign shown");
        showSign();
    }
    if (watch_.lost()) {
        tellAttempt();
    }
}

void ConnectionFollower::look()
{
    if (signInput_ < 0) {
        return;
    }
    char answer[64];
    // The pipe's reading end is non-blocking, so without an answer the read fails at once and the
    // look goes on to the connection check.
    const ssize_t count = read(signOutput_, answer, sizeof answer);
    if (count > 0 && std::string_view(answer, static_cast<std::size_t>(count)).starts_with("disconnect")) {
        trace("the user pressed disconnect on the reconnecting sign");
        endClient(EndedByAdapter::UserDisconnected);
        return;
    }
    if (connectionBack()) {
        trace("the client is connected again: the reconnecting sign taken away");
        // The watch must be told, since the evidence came from the TCP tables and not from the
        // log; the next loss then counts as a new one and shows the sign again.
        watch_.back();
        closeSign();
    }
}

// The TCP tables list the sockets of the whole network namespace, so a row counts only if its
// inode is among the client's own descriptors. Without readable sockets the connection is taken as
// still lost.
bool ConnectionFollower::connectionBack() const
{
    const std::vector<unsigned long> inodes = socketInodes(client_);
    if (inodes.empty()) {
        return false;
    }
    const std::string net = "/proc/" + std::to_string(client_) + "/net/";
    // The tables of the client's network namespace; a few hundred bytes a connection.
    constexpr std::size_t longestTable = 1 << 20;
    return holdsConnectionTo(readSmallFile(net + "tcp", longestTable).value_or(""), inodes, port_)
        || holdsConnectionTo(readSmallFile(net + "tcp6", longestTable).value_or(""), inodes, port_);
}

void ConnectionFollower::showSign()
{
    const std::string program = windowProgram();
    int input[2];
    int output[2];
    if (program.empty() || pipe2(input, O_CLOEXEC) != 0) {
        trace("the reconnecting sign cannot be shown: %s", std::strerror(errno));
        return;
    }
    // Close-on-exec keeps these pipe ends out of other programs the adapter starts. A stray copy
    // of the input's writing end would keep the sign from seeing end of input.
    if (pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
        trace("the reconnecting sign cannot be shown: %s", std::strerror(errno));
        close(input[0]);
        close(input[1]);
        return;
    }
    char option[] = "--reconnecting";
    char* const arguments[] = {const_cast<char*>(program.c_str()), option, nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Blocking reads for the sign; its output stays non-blocking for the adapter's side only.
        fcntl(output[1], F_SETFL, 0);
        restoreBrokenPipeSignal();
        // The copies made by dup2 lose the close-on-exec flag, so after execve the sign keeps just
        // these two pipe ends, as its standard input and output.
        if (dup2(input[0], STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        execve(program.c_str(), arguments, environ);
        _exit(127);
    }
    // The adapter drops the child's ends whether or not the fork worked; the members are set only
    // after success, so a failed start leaves no sign recorded.
    close(input[0]);
    close(output[1]);
    if (pid < 0) {
        trace("the reconnecting sign cannot be shown: %s", std::strerror(errno));
        close(input[1]);
        close(output[0]);
        return;
    }
    sign_ = pid;
    signInput_ = input[1];
    signOutput_ = output[0];
    toldAttempt_ = 0;
}

void ConnectionFollower::tellAttempt()
{
    if (signInput_ < 0 || watch_.attempt() == toldAttempt_) {
        return;
    }
    toldAttempt_ = watch_.attempt();
    const std::string line = "attempt " + std::to_string(toldAttempt_) + "\n";
    // A sign that is gone cannot be told; SIGPIPE is ignored, so the write only fails.
    if (write(signInput_, line.data(), line.size()) < 0) {
        trace("the reconnecting sign cannot be told the attempt: %s", std::strerror(errno));
    }
}

void ConnectionFollower::endClient(EndedByAdapter reason)
{
    // Only asks the client to end and does not wait; the reason is stored first, for ended() to
    // report.
    ended_ = reason;
    kill(client_, SIGTERM);
}

// May be called repeatedly, as the destructor does after an earlier close: the reset sign_ makes
// later calls return at once. The waitpid reaps the child, so no zombie remains.
void ConnectionFollower::closeSign()
{
    if (sign_ < 0) {
        return;
    }
    // End of its input ends the sign; a sign that does not go at once is ended, so no window outlives the session.
    close(signInput_);
    close(signOutput_);
    kill(sign_, SIGTERM);
    waitpid(sign_, nullptr, 0);
    sign_ = -1;
    signInput_ = -1;
    signOutput_ = -1;
}

}  // namespace client
