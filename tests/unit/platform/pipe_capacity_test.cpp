#include "platform/common/pipe_capacity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the descriptor handed to the question is.
enum class Subject { WriteEnd, ReadEnd, RegularFile, ClosedDescriptor };
// Who asks: the kernel lets an ordinary user make a pipe no larger than fs.pipe-max-size.
enum class Asker { ThisProcess, OrdinaryUser };

// The amount asked for, either fixed or counted from fs.pipe-max-size, which the machine decides.
struct Amount {
    enum class From { Zero, PipeMaxSize };
    From from = From::Zero;
    qsizetype offset = 0;
};

struct CapacityCase {
    const char* name;
    Subject subject;
    Asker asker;
    int sizeFirst;  // 0: the pipe as the kernel makes it (64 KiB), else F_SETPIPE_SZ to this first
    int heldFirst;  // bytes written into the pipe before the question
    Amount amount;
    bool canTake;
};

constexpr uid_t ordinaryUser = 65534;  // nobody
constexpr qsizetype largestWrite = qsizetype{16} << 20;

qsizetype pipeMaxSize()
{
    qsizetype size = 0;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> size;
    return size;
}

qsizetype bytesOf(const Amount& amount)
{
    return (amount.from == Amount::From::PipeMaxSize ? pipeMaxSize() : 0) + amount.offset;
}

// The outcome of one case, as a process exit status can carry it.
enum Outcome : int {
    Yes = 0,          // the answer was yes and one non-blocking write then took every byte
    No = 1,           // the answer was no and the pipe kept at least the size it had
    YesButShort = 2,  // the answer was yes, yet the write took fewer bytes or failed
    NoAndShrunk = 3,  // the answer was no and the question made the pipe smaller
    SetUpFailed = 4,
};

// Runs one case in the calling process. Everything it needs is made before, so a forked child of a
// threaded test program allocates nothing.
Outcome runCase(const CapacityCase& row, qsizetype bytes, const std::vector<char>& text)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return SetUpFailed;
    if (row.sizeFirst != 0 && ::fcntl(ends[1], F_SETPIPE_SZ, row.sizeFirst) != row.sizeFirst)
        return SetUpFailed;
    if (row.heldFirst != 0 && ::write(ends[1], text.data(), static_cast<size_t>(row.heldFirst)) != row.heldFirst)
        return SetUpFailed;
    if (::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0)
        return SetUpFailed;
    const int sizeBefore = ::fcntl(ends[1], F_GETPIPE_SZ);

    int asked = ends[1];
    char fileName[] = "/tmp/quenlark-pipe-capacity-XXXXXX";
    switch (row.subject) {
    case Subject::WriteEnd:
        break;
    case Subject::ReadEnd:
        asked = ends[0];
        break;
    case Subject::RegularFile:
        asked = ::mkstemp(fileName);
        ::unlink(fileName);
        break;
    case Subject::ClosedDescriptor:
        asked = ::dup(ends[1]);
        ::close(asked);
        break;
    }
    const bool answer = platform::pipeCanTake(asked, bytes);

    Outcome outcome = No;
    if (answer) {
        const bool writable = bytes <= static_cast<qsizetype>(text.size());
        const ssize_t written = writable ? ::write(ends[1], text.data(), static_cast<size_t>(bytes)) : -1;
        outcome = written == bytes ? Yes : YesButShort;
    } else if (::fcntl(ends[1], F_GETPIPE_SZ) < sizeBefore) {
        outcome = NoAndShrunk;
    }
    if (row.subject == Subject::RegularFile)
        ::close(asked);
    ::close(ends[0]);
    ::close(ends[1]);
    return outcome;
}

// Runs the case in a child process of an ordinary user, so the kernel applies the user's limits.
Outcome runCaseAsOrdinaryUser(const CapacityCase& row, qsizetype bytes, const std::vector<char>& text)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(ordinaryUser) != 0 || ::setuid(ordinaryUser) != 0)
            ::_exit(SetUpFailed);
        ::_exit(runCase(row, bytes, text));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return SetUpFailed;
    return static_cast<Outcome>(WEXITSTATUS(status));
}

void PrintTo(const CapacityCase& row, std::ostream* out)
{
    *out << row.name;
}

void PrintTo(Outcome outcome, std::ostream* out)
{
    constexpr const char* names[] = {"yes, and the write took it all", "no, and the pipe kept its size",
                                     "yes, but the write was short", "no, and the pipe shrank", "set-up failed"};
    *out << names[outcome];
}

class PipeCapacityTable : public testing::TestWithParam<CapacityCase> {};

TEST_P(PipeCapacityTable, AnswersWhatTheNextWriteDoes)
{
    const CapacityCase& row = GetParam();
    if (row.asker == Asker::OrdinaryUser && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    if (row.amount.from == Amount::From::PipeMaxSize) {
        ASSERT_GT(pipeMaxSize(), 0) << "fs.pipe-max-size cannot be read";
    }
    const qsizetype bytes = bytesOf(row.amount);
    // Only a yes is followed by a write; no case here may be answered yes for more than this.
    const std::vector<char> text(
        static_cast<std::size_t>(std::min<qsizetype>(std::max<qsizetype>(bytes, row.heldFirst), largestWrite)), 'a');
    const Outcome outcome =
        row.asker == Asker::OrdinaryUser ? runCaseAsOrdinaryUser(row, bytes, text) : runCase(row, bytes, text);
    EXPECT_EQ(outcome, row.canTake ? Yes : No);
}

constexpr Amount exactly(qsizetype bytes)
{
    return {Amount::From::Zero, bytes};
}

constexpr Amount pastTheMaximum{Amount::From::PipeMaxSize, 1};
constexpr int page = 4096;
constexpr int defaultSize = 16 * page;

INSTANTIATE_TEST_SUITE_P(
    PipeCapacity, PipeCapacityTable,
    testing::Values(
        // The hand-off's largest text in a pipe as the kernel makes it.
        CapacityCase{"HandOffFitsANewPipe", Subject::WriteEnd, Asker::ThisProcess, 0, 0, exactly(60000), true},
        CapacityCase{"ZeroBytes", Subject::WriteEnd, Asker::ThisProcess, 0, 0, exactly(0), true},
        CapacityCase{"ItsWholeSize", Subject::WriteEnd, Asker::ThisProcess, 0, 0, exactly(defaultSize), true},
        CapacityCase{"OneByteMoreGrowsIt", Subject::WriteEnd, Asker::ThisProcess, 0, 0, exactly(defaultSize + 1), true},
        CapacityCase{"ShrunkPipeGrowsAgain", Subject::WriteEnd, Asker::ThisProcess, page, 0, exactly(60000), true},
        CapacityCase{"OrdinaryUserNotPastTheMaximum", Subject::WriteEnd, Asker::OrdinaryUser, 0, 0, pastTheMaximum,
                     false},
        // A size the kernel's int cannot hold must not wrap round to a small one and shrink the pipe.
        CapacityCase{"MoreThanAnIntCounts", Subject::WriteEnd, Asker::ThisProcess, 0, 0,
                     exactly((qsizetype{1} << 32) + page), false},
        // Bytes already in the pipe take room the size does not show.
        CapacityCase{"PipeThatHoldsBytes", Subject::WriteEnd, Asker::ThisProcess, 0, 1, exactly(1), false},
        CapacityCase{"ReadEnd", Subject::ReadEnd, Asker::ThisProcess, 0, 0, exactly(1), false},
        CapacityCase{"RegularFile", Subject::RegularFile, Asker::ThisProcess, 0, 0, exactly(1), false},
        CapacityCase{"ClosedDescriptor", Subject::ClosedDescriptor, Asker::ThisProcess, 0, 0, exactly(1), false}),
    [](const testing::TestParamInfo<CapacityCase>& row) { return std::string(row.param.name); });

}  // namespace
