#pragma once
// What a FreeRDP client's log tells of its connection while the session runs: a silent loss, each failed attempt
// to reconnect, and a reconnect loop, where every reconnect succeeds and the new connection drops at once
// (xfreerdp 2.11 does so after any successful reconnect: a channel error right after activation, about once a
// second, without end).

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// What FreeRDP logs when the connection to the server broke (a silent loss shows after the TCP time-out).
inline constexpr std::string_view connectionLostLogText = "ERRCONNECT_CONNECT_TRANSPORT_FAILED";
// What it logs for an attempt to reconnect that found no server.
inline constexpr std::string_view attemptFailedLogText = "ERRCONNECT_CONNECT_FAILED";
// What 2.11 logs each time a reconnected session drops again.
inline constexpr std::string_view channelErrorLogText = "checkChannelErrorEvent() failed";

class ConnectionWatch {
public:
    using Clock = std::chrono::steady_clock;
    // So many drops right after a reconnect in so short a time are a loop, not a bad network: about five
    // seconds of 2.11's loop.
    static constexpr std::size_t loopDrops = 5;
    static constexpr std::chrono::seconds loopTime{30};

    // Takes the next piece of the log, which came at now; lines may be cut anywhere between pieces.
    void feed(std::string_view piece, Clock::time_point now);

    // True from a logged loss until back() says the connection is there again.
    bool lost() const { return lost_; }
    // The attempt to reconnect the client is making since the loss: 1, then one more for each failed one.
    int attempt() const { return attempt_; }
    // True once loopDrops drops after reconnects came within loopTime.
    bool looping() const { return looping_; }

    // The connection is there again: a later loss counts its attempts from 1 again.
    void back();

private:
    void takeLine(std::string_view line, Clock::time_point now);

    std::string partial_;  // the beginning of a line the next piece continues
    bool lost_ = false;
    int attempt_ = 0;
    bool looping_ = false;
    std::deque<Clock::time_point> drops_;
};

// The TCP port of a server address as the launcher gives it ("host:port", "[v6]:port"); 3389 without a port.
unsigned serverPort(std::string_view address);

// Whether a /proc/<pid>/net/tcp (or tcp6) table holds an established connection to remote port whose socket is
// one of the process's (inodes: the numbers of its "socket:[N]" descriptors).
bool holdsConnectionTo(std::string_view table, const std::vector<unsigned long>& inodes, unsigned port);

}  // namespace client
