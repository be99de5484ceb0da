#pragma once
// The client's standard error on its way through the adapter: copied to the adapter's own, and watched for the
// lines that tell how a session ended when the exit status cannot.

#include "client/core/client_choice.h"
#include "client/core/session_code.h"

#include <functional>

#include <sys/types.h>

namespace client {

struct LogSigns {
    CancelLogged cancel = CancelLogged::No;
    CertificateRefusalLogged certificate = CertificateRefusalLogged::No;
};

// Copies the client's standard error (the read end errorLog, which it closes) to the adapter's while the client
// pid runs, and says what the log showed. Stops once the client has ended and the pipe is drained, even if a
// process the client started still holds the pipe's write end; never blocks on a standard error nobody reads.
// Calls lookAtClient while the client runs, as often as nextLookIn (client/core/clipboard_stall.h) says.
LogSigns relayErrorLog(int errorLog, pid_t pid, UserEndSign userEnd, const std::function<void()>& lookAtClient);

}  // namespace client
