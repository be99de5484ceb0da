#include "client/core/clipboard_stall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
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
    // The number after the colon in the mount line's third field: 0:44 on the line for process
    // 1616 gives 44.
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
    // In turn: an empty table, a line that ends before the separator and the type, a device field
    // without a colon, and a minor that starts with a digit but is no number. Reading 0:4x as 4
    // would name a different connection.
    EXPECT_EQ(client::clipboardConnection("", 1616), std::nullopt);
    EXPECT_EQ(client::clipboardConnection("84 50 0:44 / /tmp/com.freerdp.client.cliprdr.1616 rw", 1616), std::nullopt);
    EXPECT_EQ(client::clipboardConnection("84 50 bad / /tmp/com.freerdp.client.cliprdr.1616 rw - fuse x rw", 1616),
              std::nullopt);
    EXPECT_EQ(client::clipboardConnection("84 50 0:4x / /tmp/com.freerdp.client.cliprdr.1616 rw - fuse x rw", 1616),
              std::nullopt);
}

TEST(WaitsForFuseAnswer, KnowsTheChannelsOfAFuseRequestOnly)
{
    // The second name ends in a newline, which must not spoil the match.
    for (const char* channel : {"request_wait_answer", "request_wait_answer\n", "__fuse_request_send",
                                "fuse_simple_request", "fuse_get_req"}) {
        EXPECT_TRUE(client::waitsForFuseAnswer(channel)) << channel;
    }
    // The serving thread reading the next request, an ordinary sleep, and a kernel that hides the channel.
    for (const char* channel : {"fuse_dev_do_read", "do_sys_poll", "futex_wait_queue", "0", ""}) {
        EXPECT_FALSE(client::waitsForFuseAnswer(channel)) << channel;
    }
}

TEST(WaitsForFuseRequest, KnowsTheServingThreadOnly)
{
    EXPECT_TRUE(client::waitsForFuseRequest("fuse_dev_do_read"));
    EXPECT_TRUE(client::waitsForFuseRequest("fuse_dev_do_read\n"));
    for (const char* channel : {"request_wait_answer", "fuse_get_req", "do_sys_poll", "0", ""}) {
        EXPECT_FALSE(client::waitsForFuseRequest(channel)) << channel;
    }
}

using client::StallAction;

// One look: when, what it saw, and whether the connection could be aborted should the watch ask for it.
struct Look {
    int atMilliseconds;
    bool threadWaits;
    unsigned long requestsWaiting;
    bool threadServes = false;
    bool clipboardMounted = true;
    bool controlFolder = true;  // without it, no request count is seen and no abort succeeds
};

struct StallCase {
    const char* name;
    std::vector<Look> looks;
    std::vector<std::pair<int, StallAction>> actions;  // look index and what it asked for
};

class ClipboardStallWatchTest : public testing::TestWithParam<StallCase> {};

TEST_P(ClipboardStallWatchTest, FreesAClientLeftWaitingOnItsOwnClipboardOnly)
{
    client::ClipboardStallWatch watch;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<int, StallAction>> actions;
    for (std::size_t index = 0; index < GetParam().looks.size(); ++index) {
        const Look& look = GetParam().looks[index];
        client::ClipboardLook seen;
        seen.threadWaits = look.threadWaits;
        seen.threadServes = look.threadServes;
        seen.clipboardMounted = look.clipboardMounted;
        if (look.controlFolder)
            seen.requestsWaiting = look.requestsWaiting;
        const auto now = start + std::chrono::milliseconds(look.atMilliseconds);
        StallAction action = watch.look(now, seen);
        if (action == StallAction::None)
            continue;
        actions.emplace_back(static_cast<int>(index), action);
        if (action == StallAction::AbortConnection && !look.controlFolder)
            actions.emplace_back(static_cast<int>(index), watch.abortFailed(now));
    }
    EXPECT_EQ(actions, GetParam().actions);
}

const Look stuckNoControl{0, true, 0, false, true, false};

Look at(Look look, int milliseconds)
{
    look.atMilliseconds = milliseconds;
    return look;
}

INSTANTIATE_TEST_SUITE_P(
    Looks, ClipboardStallWatchTest,
    testing::Values(
        StallCase{"StuckForGood",
                  {{0, true, 1}, {1000, true, 1}, {2000, true, 1}, {3000, true, 1}, {9000, true, 1}},
                  {{2, StallAction::AbortConnection}}},
        StallCase{"JustUnderTwoSeconds", {{0, true, 1}, {1000, true, 1}, {1999, true, 1}}, {}},
        // A quiet session looks every ten seconds: two looks are enough there.
        StallCase{"QuietSessionStuck",
                  {{0, true, 1}, {10000, true, 1}, {20000, true, 1}},
                  {{1, StallAction::AbortConnection}}},
        StallCase{"APauseStartsAgain",
                  {{0, true, 1}, {1000, true, 1}, {1500, false, 0}, {2500, true, 1}, {3500, true, 1}, {4500, true, 1}},
                  {{5, StallAction::AbortConnection}}},
        StallCase{"RequestsAnsweredBetween", {{0, true, 1}, {1000, true, 0}, {2000, true, 1}, {3000, true, 1}}, {}},
        // A file manager copying the remote clipboard's files keeps requests waiting; the client waits on none.
        StallCase{"OthersReadingTheClipboardFiles",
                  {{0, false, 3}, {1000, false, 3}, {2000, false, 3}, {3000, false, 3}},
                  {}},
        // The client waits on another FUSE file system while its own answers everything.
        StallCase{"ClientWaitsElsewhere", {{0, true, 0}, {1000, true, 0}, {2000, true, 0}, {3000, true, 0}}, {}},
        // A paste under way keeps the clipboard's requests waiting while another thread of the client waits on
        // some other FUSE file system; the clipboard's serving thread is back at its next request.
        StallCase{"PasteWhileTheClientWaitsElsewhere",
                  {{0, true, 2, true}, {1000, true, 2, true}, {2000, true, 2, true}, {3000, true, 2, true}},
                  {}},
        StallCase{
            "ServingThreadBackBetween", {{0, true, 1}, {1000, true, 1, true}, {2000, true, 1}, {3000, true, 1}}, {}},
        StallCase{"NoClipboardMounted",
                  {{0, true, 1, false, false}, {1000, true, 1, false, false}, {2000, true, 1, false, false}},
                  {}},
        // Without the FUSE control folder no count is seen and no abort written: the client is terminated, and
        // killed when it is still there three seconds later.
        StallCase{"NoControlFolder",
                  {at(stuckNoControl, 0), at(stuckNoControl, 1000), at(stuckNoControl, 2000), at(stuckNoControl, 3000),
                   at(stuckNoControl, 4999), at(stuckNoControl, 5000), at(stuckNoControl, 6000)},
                  {{2, StallAction::AbortConnection}, {2, StallAction::Terminate}, {5, StallAction::Kill}}},
        StallCase{"NoControlFolderAndAServingThread",
                  {{0, true, 0, true, true, false},
                   {1000, true, 0, true, true, false},
                   {2000, true, 0, true, true, false},
                   {3000, true, 0, true, true, false}},
                  {}}),
    [](const testing::TestParamInfo<StallCase>& row) { return std::string(row.param.name); });

TEST(NextLook, IsASecondAwayWhileTheClientLogsAndTenInAQuietSession)
{
    using std::chrono::milliseconds;
    // The argument is the time since the client last logged. The step lies at exactly five
    // seconds: 4999 milliseconds still gives the short pause, 5000 the long one, and hours of
    // silence do not lengthen it further.
    EXPECT_EQ(client::nextLookIn(milliseconds(0)), milliseconds(1000));
    EXPECT_EQ(client::nextLookIn(milliseconds(4999)), milliseconds(1000));
    EXPECT_EQ(client::nextLookIn(milliseconds(5000)), milliseconds(10000));
    EXPECT_EQ(client::nextLookIn(std::chrono::hours(3)), milliseconds(10000));
}

}  // namespace
