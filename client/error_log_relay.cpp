#include "client/error_log_relay.h"

#include "client/core/cancel_watch.h"
#include "client/core/clipboard_stall.h"
#include "client/core/log_watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace client {

namespace {

void writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;  // the adapter's standard error is gone: the piece is still watched, just not shown
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

enum class ReadResult { Piece, NothingYet, End };

struct ErrorLogWatches {
    std::optional<CancelWatch> cancel;  // only where the exit status cannot tell a user's close
    LogWatch certificate{certificateRefusedLogText};
    const std::function<void(std::string_view)>* logged = nullptr;

    void feed(std::string_view piece)
    {
        if (cancel) {
            cancel->feed(piece);
        }
        certificate.feed(piece);
        if (logged != nullptr && *logged) {
            (*logged)(piece);
        }
    }
};

// Reads one piece of the descriptor, copies it to the adapter's standard error and shows it to the watches.
ReadResult relayPiece(int descriptor, ErrorLogWatches& watch)
{
    char buffer[4096];
    while (true) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            const std::string_view piece(buffer, static_cast<std::size_t>(count));
            watch.feed(piece);
            writeAll(STDERR_FILENO, piece);
            return ReadResult::Piece;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count < 0 && errno == EAGAIN ? ReadResult::NothingYet : ReadResult::End;
    }
}

}  // namespace

LogSigns relayErrorLog(int errorLog, pid_t pid, UserEndSign userEnd, const ClientLooks& looks)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds hurriedLook{500};
    const auto lookIn = [&looks, hurriedLook](Clock::duration sinceLastLog) {
        const std::chrono::milliseconds planned = nextLookIn(sinceLastLog);
        return looks.hurried && looks.hurried() ? std::min(planned, hurriedLook) : planned;
    };
    ErrorLogWatches watch;
    watch.logged = &looks.logged;
    if (userEnd == UserEndSign::CancelInErrorLog) {
        watch.cancel.emplace();
    }
    // glibc 2.36 declares pidfd_open without C linkage for C++, so the system call is made directly.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd watched[2] = {{errorLog, POLLIN, 0}, {ended, POLLIN, 0}};
    // Without a process descriptor (a kernel before 5.3) the pipe's end is the client's end.
    auto lastPiece = Clock::now();
    auto nextLook = lastPiece + lookIn(Clock::duration::zero());
    while (true) {
        // A log that never pauses still leaves the client looked at.
        auto now = Clock::now();
        if (now >= nextLook) {
            if (looks.look) {
                looks.look();
            }
            now = Clock::now();
            nextLook = now + lookIn(now - lastPiece);
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextLook - now);
        const int ready = poll(watched, ended >= 0 ? 2 : 1, static_cast<int>(wait.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            continue;
        }
        if (ended >= 0 && watched[1].revents != 0) {
            // Ended: take what the pipe holds (at most its 64 KiB) without waiting for writers that may never
            // close it.
            fcntl(errorLog, F_SETFL, fcntl(errorLog, F_GETFL) | O_NONBLOCK);
            for (int piece = 0; piece < 16 && relayPiece(errorLog, watch) == ReadResult::Piece; ++piece) {}
            break;
        }
        if (watched[0].revents != 0) {
            if (relayPiece(errorLog, watch) == ReadResult::End) {
                break;
            }
            lastPiece = Clock::now();
            nextLook = std::min(nextLook, lastPiece + lookIn(Clock::duration::zero()));
        }
    }
    close(errorLog);
    if (ended >= 0) {
        close(ended);
    }
    return {watch.cancel && watch.cancel->cancelSeen() ? CancelLogged::Yes : CancelLogged::No,
            watch.certificate.seen() ? CertificateRefusalLogged::Yes : CertificateRefusalLogged::No};
}

}  // namespace client
