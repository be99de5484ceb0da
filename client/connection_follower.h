#pragma once
// Follows the client's connection through its log while the session runs: on a silent loss it shows the
// reconnecting sign (the bundle's window program, quenlark-notice --reconnecting) until the client holds a
// connection to the server again, passes on the attempt, ends the client when the user presses 「断开」, and ends
// a client caught in a reconnect loop.

#include "client/core/connection_watch.h"
#include "client/core/session_code.h"

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace client {

class ConnectionFollower {
public:
    // The client's process and its server's address (none: the port is taken as 3389).
    ConnectionFollower(pid_t client, const std::optional<std::string>& address);
    ~ConnectionFollower();
    ConnectionFollower(const ConnectionFollower&) = delete;
    ConnectionFollower& operator=(const ConnectionFollower&) = delete;

    // Takes the next piece of the client's log.
    void logged(std::string_view piece);
    // One look while the sign shows: whether the connection is back, whether the user pressed 「断开」.
    void look();
    // True while the sign shows: the looks then come every half second.
    bool hurried() const { return signInput_ >= 0; }
    // Whether, and why, the adapter ended the client itself.
    EndedByAdapter ended() const { return ended_; }
    // Takes the sign away (the session ended); the client's end is not waited for.
    void closeSign();

private:
    void showSign();
    void tellAttempt();
    bool connectionBack() const;
    void endClient(EndedByAdapter reason);

    pid_t client_;
    unsigned port_;
    ConnectionWatch watch_;
    pid_t sign_ = -1;
    int signInput_ = -1;   // the sign's standard input: the attempt, a line each
    int signOutput_ = -1;  // its standard output: "disconnect" when the user pressed the button
    int toldAttempt_ = 0;
    EndedByAdapter ended_ = EndedByAdapter::No;
};

}  // namespace client
