/*
 * Checks how runModeFor() picks between reporting a client's exit and starting the application,
 * from the command line alone. Each row supplies the arguments after the program name; the single
 * test body builds an argv from them and compares the mode.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RunModeCase {
    const char* name;
    std::vector<const char*> arguments;  // after the program name
    RunMode expected;
};

class RunModeTest : public testing::TestWithParam<RunModeCase> {};

TEST_P(RunModeTest, ChoosesTheMode)
{
    std::vector<const char*> argv{"quenlark"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    // Ends the array with a null pointer as main's argv does, and the count passed below leaves it
    // out: --exited 5 makes four elements but an argc of 3.
    argv.push_back(nullptr);
    EXPECT_EQ(runModeFor(static_cast<int>(argv.size() - 1), argv.data()), GetParam().expected);
}

// An exit report needs exactly two arguments, the first spelled exactly --exited. The second is
// not judged, so abc still reports; a third argument, or the same two in reverse order, starts the
// application.
INSTANTIATE_TEST_SUITE_P(CommandLines, RunModeTest,
                         testing::Values(RunModeCase{"ExitedWithCode", {"--exited", "5"}, RunMode::ExitReport},
                                         RunModeCase{"ExitedWithEmptyCode", {"--exited", ""}, RunMode::ExitReport},
                                         RunModeCase{"ExitedWithLetters", {"--exited", "abc"}, RunMode::ExitReport},
                                         RunModeCase{"ExitedAlone", {"--exited"}, RunMode::Application},
                                         RunModeCase{
                                             "ExitedWithExtraArgument", {"--exited", "5", "x"}, RunMode::Application},
                                         RunModeCase{"CapitalE", {"--Exited", "5"}, RunMode::Application},
                                         RunModeCase{"SingleDash", {"-exited", "5"}, RunMode::Application},
                                         RunModeCase{"TrailingSpace", {"--exited ", "5"}, RunMode::Application},
                                         RunModeCase{"CodeFirst", {"5", "--exited"}, RunMode::Application},
                                         RunModeCase{"PlainStart", {}, RunMode::Application},
                                         RunModeCase{"Link", {"quenlark://connect?t=abc"}, RunMode::Application}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
