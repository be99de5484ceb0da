#pragma once
// The client's standard error on its way through the adapter: copied to the adapter's own, and watched for the
// lines that tell how a session ended when the exit status cannot.

#include "client/core/client_choice.h"
#include "client/core/session_code.h"

#include <functional>
#include <string_view>

#include <sys/types.h>

namespace client {

struct LogSigns {
    CancelLogged cancel = CancelLogged::No;
    CertificateRefusalLogged certificate = CertificateRefusalLogged::No;
};

// What the adapter does beside the copying: looks at the running client, and follows what it logs.
struct ClientLooks {
    std::function<void()> look;                    // as often as nextLookIn (client/core/clipboard_stall.h) says
    std::function<void(std::string_view)> logged;  // each piece of the log, as it came
    std::function<bool()> hurried;                 // true: a look every half second
};

// Copies the client's standard error (the read end errorLog, which it closes) to the adapter's while the client
// pid runs, and says what the log showed. Stops once the client has ended and the pipe is drained, even if a
// process the client started still holds the pipe's write end; never blocks on a standard error nobody reads.
LogSigns relayErrorLog(int errorLog, pid_t pid, UserEndSign userEnd, const ClientLooks& looks);

}  // namespace client
