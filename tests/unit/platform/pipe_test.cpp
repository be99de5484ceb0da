#include "platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

class HandOffPipe : public testing::Test {
protected:
    void TearDown() override
    {
        if (pipe) {
            platform::closeDescriptor(pipe->readEnd);
            platform::closeDescriptor(pipe->writeEnd);
        }
    }

    std::optional<platform::Pipe> pipe;
};

TEST_F(HandOffPipe, HoldsTheCapacityAskedForAndOnlyTheReadEndIsInherited)
{
    const platform::Result<platform::Pipe> made = platform::createPipe(200000);
    ASSERT_TRUE(made) << made.failureReason().toStdString();
    pipe = *made;
    EXPECT_GE(::fcntl(pipe->writeEnd, F_GETPIPE_SZ), 200000);
    EXPECT_EQ(::fcntl(pipe->readEnd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(pipe->writeEnd, F_GETFD) & FD_CLOEXEC, 0);
    // The client reads blocking; only the launcher's write end must never wait.
    EXPECT_EQ(::fcntl(pipe->readEnd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(pipe->writeEnd, F_GETFL) & O_NONBLOCK, 0);
}

// A pipe that shrank below the text (as a user's pipes do past fs.pipe-user-pages-soft) takes what fits
// and says so at once instead of waiting for a reader that does not exist yet.
TEST_F(HandOffPipe, WriteIntoAPipeTooSmallIsShortInsteadOfWaiting)
{
    const platform::Result<platform::Pipe> made = platform::createPipe(60000);
    ASSERT_TRUE(made) << made.failureReason().toStdString();
    pipe = *made;
    const int small = ::fcntl(pipe->writeEnd, F_SETPIPE_SZ, 4096);
    ASSERT_EQ(small, 4096);
    const QByteArray text(60000, 'a');
    EXPECT_EQ(platform::writeOnce(pipe->writeEnd, text), small);
    EXPECT_EQ(platform::writeOnce(pipe->writeEnd, text), -1);
}

}  // namespace
