// The small pipes the hand-off tests run with are the test user's alone: the machine's limit and every
// other user's pipes stay as they are while a test runs with them.
#include "tests/support/small_pipes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// In bytes. It serves both as the size a small pipe must fail to grow to and as the least size
// another user's pipe must have.
constexpr int ordinaryPipe = 65536;

// Gives an empty string when the file cannot be read, which the test below rules out before
// comparing.
std::string softLimit()
{
    std::string value;
    std::ifstream("/proc/sys/fs/pipe-user-pages-soft") >> value;
    return value;
}

TEST(SmallPipes, BodyGetsPipesThatHoldTwoPagesAndCannotGrow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user id needs root";
    // The body runs in a forked child, where a failed EXPECT would not reach this process. It
    // reports through its exit status instead.
    const std::optional<int> status = small_pipes::runAsOrdinaryUserWithSmallPipes(
        [] {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return 1;
            const int size = ::fcntl(ends[1], F_GETPIPE_SZ);
            // A refused fcntl returns -1, so grew stays false; with 4096-byte pages the size must
            // then be 8192.
            const bool grew = ::fcntl(ends[1], F_SETPIPE_SZ, ordinaryPipe) >= ordinaryPipe;
            return size == 2 * static_cast<int>(::sysconf(_SC_PAGESIZE)) && !grew ? 0 : 2;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << "1: no pipe; 2: an ordinary pipe; 97, 98: the scene was not set";
}

TEST(SmallPipes, TheMachinesLimitAndOtherUsersPipesStayAsTheyAre)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user id needs root";
    const std::string limitBefore = softLimit();
    ASSERT_FALSE(limitBefore.empty());
    // Another ordinary user makes a pipe while the body runs, when the body tells it to, and reports its size.
    int go[2];
    int answer[2];
    // Both pipes are made before either fork, so that both children inherit the descriptors.
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        // Counts down from just below firstTestUser, while the helper counts up from it, so the
        // two ids cannot meet. Process 4000 here would get 1499995999.
        const uid_t user = small_pipes::firstTestUser - 1 - static_cast<uid_t>(::getpid());
        // The user id goes last, because giving up root also gives up the right to change groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(1);
        char signal = 0;
        // Waits for the body's byte, so the pipe measured next is made while the body's user is
        // past its allowance.
        if (::read(go[0], &signal, 1) != 1)
            ::_exit(1);
        const int size = small_pipes::newPipeCapacity();
        ::_exit(::write(answer[1], &size, sizeof size) == sizeof size ? 0 : 1);
    }
    ASSERT_GT(other, 0);

    const std::optional<int> status = small_pipes::runAsOrdinaryUserWithSmallPipes(
        [&] {
            if (small_pipes::newPipeCapacity() >= ordinaryPipe)
                return small_pipes::pipesNotSmall;
            if (softLimit() != limitBefore)
                return 1;
            if (::write(go[1], "g", 1) != 1)
                return 2;
            pollfd reply{answer[0], POLLIN, 0};
            int size = 0;
            // Ten seconds is less than the twenty allowed to the body, so a silent partner is
            // reported as 2 and not as a hang.
            if (::poll(&reply, 1, 10000) != 1 || ::read(answer[0], &size, sizeof size) != sizeof size)
                return 2;
            return size >= ordinaryPipe ? 0 : 3;
        },
        std::chrono::seconds(20));

    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    for (const int descriptor : {go[0], go[1], answer[0], answer[1]})
        ::close(descriptor);
    // Checked only after the other child is reaped and the pipes are closed, since a failed ASSERT
    // leaves the test at once.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << "1: the machine's limit changed; 2: no answer from the other user; 3: the other "
                             "user's pipe was small too";
    EXPECT_EQ(softLimit(), limitBefore);
}

}  // namespace
