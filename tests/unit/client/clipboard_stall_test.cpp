#include "client/core/clipboard_stall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

// Taken from a machine where a FreeRDP 3 client of process 1616 runs beside the dead mounts of earlier clients.
constexpr const char* mountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "71 50 0:49 / /tmp/com.freerdp.client.cliprdr.5695 rw,nosuid,nodev,relatime - fuse /dev/fuse "
    "rw,user_id=0,group_id=0\n"
    "83 53 0:43 / /sys/fs/fuse/connections rw,relatime - fusectl none rw\n"
    "84 50 0:44 / /tmp/com.freerdp.client.cliprdr.1616 rw,nosuid,nodev,relatime shared:7 master:3 - fuse "
    "/dev/fuse rw,user_id=1000,group_id=1000\n"
    "85 50 0:61 / /home/alice/my\\040files/com.freerdp.client.cliprdr.77 rw - fuse /dev/fuse rw\n"
    "86 50 0:62 / /run/user/1000/com.freerdp.client.cliprdr.88 rw - tmpfs tmpfs rw\n"
    "87 50 0:63 / /tmp/com.freerdp.client.cliprdr.99/inside rw - fuse /dev/fuse rw\n";

struct ConnectionCase {
    const char* name;
    long pid;
    std::optional<unsigned> connection;
};

class ClipboardConnectionTest : public testing::TestWithParam<ConnectionCase> {};

TEST_P(ClipboardConnectionTest, IsTheMinorOfTheClientsOwnFuseMount)
{
    EXPECT_EQ(client::clipboardConnection(mountInfo, GetParam().pid), GetParam().connection);
}

INSTANTIATE_TEST_SUITE_P(Mounts, ClipboardConnectionTest,
                         testing::Values(ConnectionCase{"OwnMountAmongOthers", 1616, 44u},
                                         ConnectionCase{"EachProcessItsOwnMount", 5695, 49u},
                                         // 161 is a prefix of 1616: only the whole name counts.
                                         ConnectionCase{"PrefixOfAnotherPid", 161, std::nullopt},
                                         ConnectionCase{"TemporaryFolderWithASpace", 77, 61u},
                                         ConnectionCase{"SameNameButNoFuse", 88, std::nullopt},
                                         ConnectionCase{"MountBelowTheName", 99, std::nullopt},
                                         ConnectionCase{"NoMount", 4242, std::nullopt}),
                         [](const testing::TestParamInfo<ConnectionCase>& row) { return std::string(row.param.name); });

TEST(ClipboardConnection, IgnoresLinesItCannotRead)
{
    EXPECT_EQ(client::clipboardConnection("", 1616), std::nullopt);
    EXPECT_EQ(client::clipboardConnection("84 50 0:44 / /tmp/com.freerdp.client.cliprdr.1616 rw", 1616), std::nullopt);
    EXPECT_EQ(client::clipboardConnection("84 50 bad / /tmp/com.freerdp.client.cliprdr.1616 rw - fuse x rw", 1616),
              std::nullopt);
    EXPECT_EQ(client::clipboardConnection("84 50 0:4x / /tmp/com.freerdp.client.cliprdr.1616 rw - fuse x rw", 1616),
              std::nullopt);
}

TEST(WaitsForFuseAnswer, KnowsTheChannelsOfAFuseRequestOnly)
{
    for (const char* channel : {"request_wait_answer", "request_wait_answer\n", "__fuse_request_send",
                                "fuse_simple_request", "fuse_get_req"}) {
        EXPECT_TRUE(client::waitsForFuseAnswer(channel)) << channel;
    }
    // The serving thread reading the next request, an ordinary sleep, and a kernel that hides the channel.
    for (const char* channel : {"fuse_dev_do_read", "do_sys_poll", "futex_wait_queue", "0", ""}) {
        EXPECT_FALSE(client::waitsForFuseAnswer(channel)) << channel;
    }
}

struct Look {
    int atMilliseconds;
    bool threadWaits;
    unsigned long requestsWaiting;
};

struct StallCase {
    const char* name;
    std::vector<Look> looks;
    int abortAtLook;  // -1: never
};

class ClipboardStallWatchTest : public testing::TestWithParam<StallCase> {};

TEST_P(ClipboardStallWatchTest, AbortsOnceAfterTwoSecondsOfAClientWaitingOnItsOwnRequests)
{
    client::ClipboardStallWatch watch;
    const auto start = std::chrono::steady_clock::now();
    int abortedAt = -1;
    for (std::size_t index = 0; index < GetParam().looks.size(); ++index) {
        const Look& look = GetParam().looks[index];
        if (watch.look(start + std::chrono::milliseconds(look.atMilliseconds), look.threadWaits,
                       look.requestsWaiting)) {
            EXPECT_EQ(abortedAt, -1) << "a second abort at look " << index;
            abortedAt = static_cast<int>(index);
        }
    }
    EXPECT_EQ(abortedAt, GetParam().abortAtLook);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, ClipboardStallWatchTest,
    testing::Values(
        StallCase{"StuckForGood", {{0, true, 1}, {1000, true, 1}, {2000, true, 1}, {3000, true, 1}}, 2},
        StallCase{"JustUnderTwoSeconds", {{0, true, 1}, {1000, true, 1}, {1999, true, 1}}, -1},
        // A quiet session looks every ten seconds: two looks are enough there.
        StallCase{"QuietSessionStuck", {{0, true, 1}, {10000, true, 1}, {20000, true, 1}}, 1},
        StallCase{"APauseStartsAgain",
                  {{0, true, 1}, {1000, true, 1}, {1500, false, 0}, {2500, true, 1}, {3500, true, 1}, {4500, true, 1}},
                  5},
        StallCase{"RequestsAnsweredBetween", {{0, true, 1}, {1000, true, 0}, {2000, true, 1}, {3000, true, 1}}, -1},
        // A file manager copying the remote clipboard's files keeps requests waiting; the client waits on none.
        StallCase{"OthersReadingTheClipboardFiles",
                  {{0, false, 3}, {1000, false, 3}, {2000, false, 3}, {3000, false, 3}},
                  -1},
        // The client waits on another FUSE file system while its own answers everything.
        StallCase{"ClientWaitsElsewhere", {{0, true, 0}, {1000, true, 0}, {2000, true, 0}, {3000, true, 0}}, -1}),
    [](const testing::TestParamInfo<StallCase>& row) { return std::string(row.param.name); });

TEST(NextLook, IsASecondAwayWhileTheClientLogsAndTenInAQuietSession)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(client::nextLookIn(milliseconds(0)), milliseconds(1000));
    EXPECT_EQ(client::nextLookIn(milliseconds(4999)), milliseconds(1000));
    EXPECT_EQ(client::nextLookIn(milliseconds(5000)), milliseconds(10000));
    EXPECT_EQ(client::nextLookIn(std::chrono::hours(3)), milliseconds(10000));
}

}  // namespace
