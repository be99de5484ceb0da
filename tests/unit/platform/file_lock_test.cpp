#include "platform/platform.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

TEST(FileLock, IsOneHoldersAtATimeAndWaitsOnlyAsLongAsAsked)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/computers.lock");
    const int first = platform::lockFileExclusively(path, 0);
    ASSERT_GE(first, 0);
    EXPECT_NE(::fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Held: a second taker gives up after its wait, not before and not much after.
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(platform::lockFileExclusively(path, 200), -1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 1500);

    // Released: the next one has it at once.
    platform::closeDescriptor(first);
    const int second = platform::lockFileExclusively(path, 0);
    EXPECT_GE(second, 0);
    platform::closeDescriptor(second);
}

}  // namespace
