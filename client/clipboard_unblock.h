#pragma once
// Frees a client that waits for good on its own clipboard file system (see client/core/clipboard_stall.h).

#include "client/core/clipboard_stall.h"

#include <cstdint>

#include <sys/types.h>

namespace client {

class ClipboardUnblocker {
public:
    explicit ClipboardUnblocker(pid_t client)
        : client_(client)
    {
    }

    // Takes one look at the running client; aborts its clipboard connection once the watch says so, and where
    // that cannot be done, ends the client (SIGTERM, then SIGKILL). Reads only /proc and the FUSE control
    // folder, and leaves any other file system alone.
    void look();

    // The signals sent to the client (bit signal - 1), which end the session as a forwarded one would.
    std::uint64_t signalsSent() const { return signalsSent_; }

private:
    void send(int signal);

    pid_t client_;
    ClipboardStallWatch watch_;
    std::uint64_t signalsSent_ = 0;
};

}  // namespace client
