// The adapter's own pipes (the argument text for FreeRDP 3, the password on standard input) must never
// block it: a pipe that cannot hold the text ends the session as a start failure.
#include "client/core/session_code.h"
#include "client/descriptors.h"
#include "tests/support/small_pipes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

const std::string handOff(60000, 'a');

// Reads the pipe to its end: 0 when it held exactly the hand-off.
int readsBackTheHandOff(int descriptor)
{
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    return text == handOff ? 0 : 1;
}

TEST(HandOffPipe, TooSmallAPipeIsAStartFailureNotAHang)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "lowering the pipe allowance needs root";
    const std::optional<int> status = small_pipes::runAsOrdinaryUserWithSmallPipes(
        [] {
            if (small_pipes::newPipeCapacity() >= static_cast<int>(handOff.size()))
                return small_pipes::pipesNotSmall;
            // Without an exit hook the session ends with the start-failure code itself.
            ::unsetenv("QUENLARK_EXIT_HOOK");
            return readsBackTheHandOff(client::pipeHolding(handOff)) == 0 ? 2 : 3;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "writing the hand-off hung";
    EXPECT_EQ(*status, client::clientNotStartedCode);
}

TEST(HandOffPipe, OrdinaryPipeHoldsTheWholeHandOff)
{
    const int descriptor = client::pipeHolding(handOff);
    EXPECT_EQ(readsBackTheHandOff(descriptor), 0);
    ::close(descriptor);
}

}  // namespace
