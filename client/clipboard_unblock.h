#pragma once
// Frees a client that waits for good on its own clipboard file system (see client/core/clipboard_stall.h).

#include "client/core/clipboard_stall.h"

#include <sys/types.h>

namespace client {

class ClipboardUnblocker {
public:
    explicit ClipboardUnblocker(pid_t client)
        : client_(client)
    {
    }

    // Takes one look at the running client; aborts its clipboard connection once the watch says so. Reads only
    // /proc and the FUSE control folder, and leaves any other file system alone.
    void look();

private:
    pid_t client_;
    ClipboardStallWatch watch_;
};

}  // namespace client
