#pragma once
// Running the client as a child of the adapter for the whole session.

#include "client/core/client_choice.h"
#include "client/core/session_code.h"

#include <optional>
#include <string>
#include <vector>

namespace client {

struct ClientStart {
    std::string program;                            // absolute path of the client
    std::vector<std::string> commandLine;           // its argv, program name first
    std::vector<std::string> environment;           // "NAME=value" entries
    int standardInput = -1;                         // becomes the client's standard input; -1: the adapter's own
    int argumentPipe = -1;                          // kept open for the client under its own number; -1: none
    UserEndSign userEnd = UserEndSign::ExitStatus;  // CancelInErrorLog: the log is watched for the cancel too
    std::optional<std::string> serverAddress;       // the session's record names it; none: no record
};

struct ClientEnd {
    ChildEnd end;
    ForwardedSignals forwarded;
    CancelLogged cancel = CancelLogged::No;
    CertificateRefusalLogged certificate = CertificateRefusalLogged::No;
    EndedByAdapter byAdapter = EndedByAdapter::No;
};

// Lets the adapter see its children end even if whoever started it ignored SIGCHLD.
void restoreChildSignal();

// Ignores SIGPIPE from here on, so that a write to a standard error nobody reads any more cannot end the
// adapter before the exit hook runs. An ignored signal stays ignored across exec: before the client's and
// the hook's exec, restoreBrokenPipeSignal gives it back the action it had when the adapter started
// (async-signal-safe).
void ignoreBrokenPipeSignal();
void restoreBrokenPipeSignal();

// Starts the client, passes SIGINT, SIGTERM and SIGHUP on to it and sleeps in the kernel until it ends or
// writes to its standard error, which runs through the adapter to be watched: each piece is copied to the
// adapter's own. Now and then it looks whether the client waits for good on its own clipboard file system.
// Closes the adapter's copies of the descriptors given to the client. A failed fork ends the session.
ClientEnd runClient(const ClientStart& start);

}  // namespace client
