/*
 * Checks how a client's state is told from its log and its sockets. Log text is fed to a watch in
 * pieces together with a time, and the watch is then asked whether the connection is lost, which
 * attempt is running and whether drops are repeating. Two separate functions supply the port from
 * a server address and tell whether a socket table shows an established connection to it.
 */
#include "client/core/connection_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using client::ConnectionWatch;
using Clock = ConnectionWatch::Clock;
using std::chrono::seconds;

const std::string lossLine = "[ERROR][com.freerdp.core] - [transport_read_layer]: ERRCONNECT_CONNECT_TRANSPORT_FAILED "
                             "[0x0002000D]\n";
const std::string failedAttemptLine =
    "[ERROR][com.freerdp.core] - [freerdp_tcp_default_connect]: ERRCONNECT_CONNECT_FAILED [0x00020006]\n";
// Counts towards a loop but isn't a loss by itself: the loop test expects lost() to stay false
// after these lines.
const std::string dropLine = "[ERROR][com.freerdp.core] - checkChannelErrorEvent() failed - 0\n";

TEST(ConnectionWatch, ALossAndItsAttemptsUntilTheConnectionIsBack)
{
    ConnectionWatch watch;
    // Time is an argument of feed(), so the tests choose it freely and none has to sleep.
    const Clock::time_point now{};
    watch.feed(failedAttemptLine, now);  // a failure before any loss is no attempt of a reconnect
    EXPECT_FALSE(watch.lost());
    watch.feed(lossLine, now);
    EXPECT_TRUE(watch.lost());
    EXPECT_EQ(watch.attempt(), 1);
    // The loss itself began attempt 1, so two failed attempts lead to 3; the unrelated line
    // between them adds nothing.
    watch.feed(failedAttemptLine + "failed to connect to 127.0.0.1\n" + failedAttemptLine, now);
    EXPECT_EQ(watch.attempt(), 3);
    watch.feed(lossLine, now);  // logged again within the same loss: still counting
    EXPECT_EQ(watch.attempt(), 3);
    // Ends the loss and its count, so the next loss starts at attempt 1 again instead of going on
    // from 3.
    watch.back();
    EXPECT_FALSE(watch.lost());
    watch.feed(lossLine, now);
    EXPECT_EQ(watch.attempt(), 1);
    EXPECT_FALSE(watch.looping());
}

TEST(ConnectionWatch, LinesCutAnywhereBetweenPiecesAreSeenWhole)
{
    const std::string log = "noise\n" + lossLine + failedAttemptLine;
    // Runs up to and including the full size, so the first or the second piece may also be empty.
    // An unfinished line has to be kept until the next feed, and no line may count twice: one loss
    // and one failure give 2 at every cut.
    for (std::size_t cut = 0; cut <= log.size(); ++cut) {
        ConnectionWatch watch;
        watch.feed(log.substr(0, cut), Clock::time_point{});
        watch.feed(log.substr(cut), Clock::time_point{});
        EXPECT_EQ(watch.attempt(), 2) << cut;
    }
}

TEST(ConnectionWatch, ALoopIsFiveDropsWithinThirtySeconds)
{
    // A span of exactly 30 seconds still counts, as the drops at 0 and 30 show. In
    // "OldOnesForgotten" the drops at 0 to 3 are too old by second 40, which leaves four, one
    // short of a loop.
    const struct {
        const char* name;
        std::vector<int> dropsAt;  // seconds
        bool looping;
    } cases[] = {
        {"FiveInFiveSeconds", {0, 1, 2, 3, 4}, true},
        {"FourOnly", {0, 1, 2, 3}, false},
        {"FiveWithinThirty", {0, 10, 20, 25, 30}, true},
        {"FiveSpreadOverAMinute", {0, 15, 30, 45, 60}, false},
        {"OldOnesForgotten", {0, 1, 2, 3, 40, 41, 42, 43}, false},
    };
    for (const auto& [name, dropsAt, looping] : cases) {
        ConnectionWatch watch;
        for (const int at : dropsAt)
            watch.feed(dropLine, Clock::time_point{seconds(at)});
        EXPECT_EQ(watch.looping(), looping) << name;
        EXPECT_FALSE(watch.lost()) << name;
    }
}

// 3389, the standard RDP port, is the answer whenever no usable port follows the host: none given,
// 0, above 65535, or digits with text after them. The colons inside "[::1]" don't start a port.
TEST(ServerPort, FromTheAddressTheLauncherGives)
{
    EXPECT_EQ(client::serverPort("127.0.0.1:3390"), 3390u);
    EXPECT_EQ(client::serverPort("[::1]:3391"), 3391u);
    EXPECT_EQ(client::serverPort("pc.example"), 3389u);
    EXPECT_EQ(client::serverPort("[::1]"), 3389u);
    EXPECT_EQ(client::serverPort("host:0"), 3389u);
    EXPECT_EQ(client::serverPort("host:70000"), 3389u);
    EXPECT_EQ(client::serverPort("host:33x"), 3389u);
}

// Two lines of /proc/<pid>/net/tcp: an established connection to port 0x0D3E (3390) of socket 4711, and one
// in SYN_SENT to the same port of socket 4712.
const std::string table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:A1B2 0100007F:0D3E 01 00000000:00000000 00:00000000 00000000     0        0 4711 1 0\n"
    "   1: 0100007F:A1B3 0100007F:0D3E 02 00000000:00000000 00:00000000 00000000     0        0 4712 1 0\n";

// The numbers in braces are socket inodes, matched against the table's inode column; one match
// among them is enough, as 9 is in no row. State, port and inode must all fit in the same row, and
// text that isn't a table row gives false.
TEST(HoldsConnectionTo, OnlyAnEstablishedConnectionOfTheClientsOwnToThePort)
{
    EXPECT_TRUE(client::holdsConnectionTo(table, {9, 4711}, 3390));
    EXPECT_FALSE(client::holdsConnectionTo(table, {4712}, 3390));  // still connecting
    EXPECT_FALSE(client::holdsConnectionTo(table, {4711}, 3389));  // another port
    EXPECT_FALSE(client::holdsConnectionTo(table, {12}, 3390));    // another process's socket
    EXPECT_FALSE(client::holdsConnectionTo("", {4711}, 3390));
    EXPECT_FALSE(client::holdsConnectionTo("garbage line\n", {4711}, 3390));
}

}  // namespace
