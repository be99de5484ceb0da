// The trace support asks for: each cause of the start failure notice leaves its own line, and nothing at all
// is written or printed without QUENLARK_LOG.
#include "launch/launch.h"
#include "rdpfile/rdpfile.h"
#include "tests/support/launch_road_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

namespace {

using recording::RoadEnd;

// The user sees this same sentence for every cause, so only the trace can tell the causes apart.
const QString startFailureNotice = QStringLiteral("无法启动远程桌面组件。");

// Has to be called before the road runs, since the answer is taken from the queue when the
// question is asked.
void answerConnect(const QString& typed)
{
    recording::recorder().connectAnswers.push_back({platform::ConnectAnswer::Choice::Connect, typed, QString()});
}

class TracedRoad : public LaunchRoad {
protected:
    void SetUp() override
    {
        LaunchRoad::SetUp();
        // An absolute path, as the launcher requires; a relative one would switch the trace off.
        qputenv("QUENLARK_LOG", QFile::encodeName(tracePath()));
    }

    QString tracePath() const { return home.path() + QStringLiteral("/trace.txt"); }

    // The steps of the trace, without the time and the program, its version and process that start each line;
    // every line must have them.
    QStringList steps() const
    {
        const QString text = QString::fromUtf8(contentOf(tracePath()));
        // The version comes from a file in the build folder, so the tests need no edit when it
        // changes.
        const QString version =
            QString::fromUtf8(contentOf(QStringLiteral(QUENLARK_BUILD_DIR "/quenlark-version.txt"))).trimmed();
        EXPECT_FALSE(version.isEmpty());
        // The version is escaped because its dots would otherwise match any character. The process
        // number is this test's own, as the road runs inside the test process.
        const QRegularExpression form(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z quenlark %1\\[%2\\] (.*)$")
                .arg(QRegularExpression::escape(version))
                .arg(::getpid()));
        QStringList result;
        // The text ends with a line feed, which would give one empty last piece; skipping empty
        // parts drops it.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = form.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            result.append(match.captured(1));
        }
        // A last line without its line feed would mean that a step was written only in part.
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QLatin1Char('\n')));
        return result;
    }

    QString rdpFile(const QByteArray& bytes) const
    {
        QString path = home.path() + QStringLiteral("/文档/a.rdp");
        writeContent(path, bytes);
        return path;
    }
};

// An argument list whose hand-off text is exactly bytes long.
QStringList argumentsOfBytes(qsizetype bytes)
{
    // Each argument is followed by one line feed in the hand-off, so the letters are one fewer:
    // 60001 bytes are 60000 letters and the line feed. Needs at least 1.
    return {QString(bytes - 1, QLatin1Char('a'))};
}

struct StartFailureCase {
    const char* name;
    // Gets the path of a usable file. The causes that start the client directly ignore it.
    std::function<RoadEnd(const QString& rdpFile)> run;
    // Matched against the whole line, so characters with a meaning in expressions need escaping
    // when they must match exactly.
    const char* line;  // the failure's line, a regular expression
};

class StartFailureTraceTest : public TracedRoad, public testing::WithParamInterface<StartFailureCase> {};

// Each cause is told apart by the line just before the notice, with the system's reason where there is one.
TEST_P(StartFailureTraceTest, NamesItsCauseJustBeforeTheNotice)
{
    const QString file = rdpFile("full address:s:10.0.0.5\nusername:s:anna\n");
    // Queued for every cause, though only those that open the file use it. The same password is
    // searched for in the trace at the end.
    answerConnect(QStringLiteral("pw-Secret-7"));

    const RoadEnd end = GetParam().run(file);

    ASSERT_EQ(end.kind, RoadEnd::Kind::Exited);
    ASSERT_EQ(recording::recorder().alerts.size(), 1u);
    EXPECT_EQ(recording::recorder().alerts[0].informativeText, startFailureNotice);
    const QStringList lines = steps();
    // The three last lines are read by position, so there must be at least three: the cause, the
    // notice shown, the notice closed.
    ASSERT_GE(lines.size(), 3);
    // With seven lines, for example, the cause must be lines[4]; a step traced between it and the
    // notice would fail the test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QString::fromUtf8(GetParam().line)))
                    .match(lines[lines.size() - 3])
                    .hasMatch())
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("notice shown: ") + startFailureNotice);
    EXPECT_EQ(lines.last(), QStringLiteral("notice closed: button 0"));
    // Searches the raw file, prefixes included. The password may appear in no line, even where it
    // was part of a client argument.
    EXPECT_FALSE(contentOf(tracePath()).contains("pw-Secret-7"));
}

RoadEnd execWithTooLittleDescriptorsForAPipe()
{
    // The sanitizers check each dynamic type once, through a pipe of their own: a first start lets them
    // meet this road's types while descriptors are still free.
    static_cast<void>(recording::runRoad([] { execWithArgs({}); }));
    recording::reset();
    // Drops the lines of the warm-up start, so the test reads only those of the start that fails.
    QFile::remove(QFile::decodeName(qgetenv("QUENLARK_LOG")));
    // Room for the trace's one descriptor at a time, but not for the pipe's two.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // open returns the lowest unused number, so every descriptor below it is taken and the limit
    // can be set exactly.
    if (lowestFree < 0)
        return {};
    ::close(lowestFree);
    rlimit saved{};
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return {};
    rlimit lowered = saved;
    // The limit is one above the highest number allowed. If 5 is the lowest free one, the limit
    // becomes 6: descriptor 5 can still be opened, but a pipe would need 6 as well.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
        return {};
    // The limit holds only for this call and is raised again right after it, because the test
    // still has to open the trace to read it.
    const RoadEnd end = recording::runRoad([] { execWithArgs({QStringLiteral("/v:127.0.0.1:3389")}); });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return end;
}

// Covers one way to fail at each stage: making the pipe, the size of the text, the start itself,
// the copy, and the password.
INSTANTIATE_TEST_SUITE_P(
    Causes, StartFailureTraceTest,
    testing::Values(
        StartFailureCase{"PipeNotMade", [](const QString&) { return execWithTooLittleDescriptorsForAPipe(); },
                         "hand-off: pipe not made: Too many open files"},
        StartFailureCase{
            "HandOffTooLong",
            [](const QString&) { return recording::runRoad([] { execWithArgs(argumentsOfBytes(60001)); }); },
            "hand-off: too long: 60001 bytes, at most 60000"},
        StartFailureCase{"ExecFailed",
                         [](const QString&) {
                             // The client is looked for beside the launcher, so this path leads to
                             // /opt/q/bin/sdl-freerdp in the expected line.
                             recording::recorder().executablePath = QStringLiteral("/opt/q/bin/quenlark");
                             recording::recorder().executeSucceeds = false;
                             // The password is an ordinary argument here, so this case also shows
                             // that a failed start doesn't print its arguments.
                             return recording::runRoad([] { execWithArgs({QStringLiteral("/p:pw-Secret-7")}); });
                         },
                         "start: exec failed: /opt/q/bin/sdl-freerdp: No such file or directory"},
        StartFailureCase{"CopyNotWritten",
                         [](const QString& file) {
                             // A file where the support folder belongs: no copy can be made under it.
                             writeContent(platform::applicationSupportFolder(), "x");
                             // Creating anything below a path that is a plain file fails with "Not
                             // a directory", the reason expected in the line.
                             return recording::runRoad([&] { openRdpFile(file); });
                         },
                         "file road: copy not written: .*/copies/[0-9]+-[0-9a-f]{8}\\.rdp: Not a directory"},
        StartFailureCase{"PasswordWithALineBreak",
                         [](const QString& file) {
                             // The test body has already queued a good password, which would be
                             // used first, so it has to go before the bad one is added.
                             recording::recorder().connectAnswers.clear();
                             answerConnect(QStringLiteral("pw-Secret-7\nmore"));
                             return recording::runRoad([&] { openRdpFile(file); });
                         },
                         "file road: the password holds a line break, it cannot be handed off"}),
    [](const testing::TestParamInfo<StartFailureCase>& row) { return std::string(row.param.name); });

TEST_F(TracedRoad, FileRoadThatStartsTheClientTracesEachStepInOrderAndNoPassword)
{
    answerConnect(QStringLiteral("pw-Secret-7"));
    const QString file = rdpFile("full address:s:10.0.0.5\nusername:s:anna\n");

    ASSERT_EQ(recording::runRoad([&] { openRdpFile(file); }).kind, RoadEnd::Kind::Replaced);

    const QStringList lines = steps();
    // Only beginnings are compared, since some lines go on with details such as a path. The number
    // of lines is checked as well, so an additional step fails the test.
    const QStringList expected{QStringLiteral("file road: opening ") + file,
                               QStringLiteral("file road: connection to 10.0.0.5:3389, password asked for"),
                               QStringLiteral("file road: question answered: connect"),
                               QStringLiteral("file road: copy written: "),
                               QStringLiteral("settings file: written"),
                               QStringLiteral("start: ")};
    // Asserted before the loop, which reads both lists with the same index.
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(expected[i])) << lines[i].toStdString();
    EXPECT_FALSE(contentOf(tracePath()).contains("pw-Secret-7"));
    // The adapter and the exit report append to the same file.
    EXPECT_EQ(recording::recorder().executions.at(0).environment.value(QStringLiteral("QUENLARK_LOG")), tracePath());
}

TEST_F(TracedRoad, SettingsFileMovedAsideIsTraced)
{
    ASSERT_TRUE(QDir().mkpath(supportFolder() + QStringLiteral("/freerdp")));
    // Can't be parsed, so there is nothing to merge and the file has to be moved aside.
    writeContent(settingsFile(), "not json");

    ASSERT_EQ(recording::runRoad([] { execWithArgs({}); }).kind, RoadEnd::Kind::Replaced);

    const QStringList lines = steps();
    ASSERT_GE(lines.size(), 2);
    // The move comes before the rewrite, so the old content has its new place before anything
    // takes over the name.
    EXPECT_EQ(lines[0], QStringLiteral("settings file: the old one moved aside to sdl-freerdp.json.old"));
    EXPECT_EQ(lines[1], QStringLiteral("settings file: rewritten"));
}

// Unset, or not an absolute path: no file anywhere, and nothing on the standard streams either.
TEST_F(TracedRoad, WithoutAnAbsoluteQuenlarkLogNothingIsWrittenOrPrinted)
{
    // Moving into the home folder makes a relative "trace.txt" land where the checks below look.
    // The old folder is put back at the end, as it belongs to the whole process.
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    // Three values that must all mean no trace: unset, relative, and set but empty.
    for (const std::optional<QByteArray>& value :
         {std::optional<QByteArray>(), std::optional<QByteArray>("trace.txt"), std::optional<QByteArray>("")}) {
        SCOPED_TRACE(value.value_or("unset").constData());
        // Comes before the flag below is set, so that each round starts from a fresh record.
        recording::reset();
        if (value)
            qputenv("QUENLARK_LOG", *value);
        else
            qunsetenv("QUENLARK_LOG");
        // A failing start has the most to tell, a cause and a notice, so silence here is the
        // stronger check.
        recording::recorder().executeSucceeds = false;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();

        const RoadEnd end = recording::runRoad([] { execWithArgs({QStringLiteral("/v:127.0.0.1:3389")}); });

        // Ends the capture as well as reading it; each round needs its own pair of start and end.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
        EXPECT_FALSE(QFileInfo::exists(tracePath()));
        // Hidden files count too, while folders are left out because the road may make some of its
        // own.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    ASSERT_TRUE(QDir::setCurrent(workingFolder));
}

// A file the road cannot take is traced with the reason it could not, not with an errno nobody set.
struct RefusedFileCase {
    const char* name;
    enum class Kind { Fifo, Folder, OverSize, Missing } kind;
    // The text after "file refused: ", compared exactly.
    const char* reason;
};

class RefusedFileTraceTest : public TracedRoad, public testing::WithParamInterface<RefusedFileCase> {};

TEST_P(RefusedFileTraceTest, NamesWhyTheFileWasNotRead)
{
    const QString path = home.path() + QStringLiteral("/文档/a.rdp");
    // Made for every kind, so that the Missing case lacks only the file itself and not its folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    switch (GetParam().kind) {
    case RefusedFileCase::Kind::Fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case RefusedFileCase::Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case RefusedFileCase::Kind::OverSize:
        // 24 + 262144 bytes: the address is usable, so only the size can be the reason.
        writeContent(path, "full address:s:10.0.0.5\n" + QByteArray(256 * 1024, '\n'));
        break;
    case RefusedFileCase::Kind::Missing:
        break;
    }

    ASSERT_EQ(recording::runRoad([&] { openRdpFile(path); }).kind, RoadEnd::Kind::Exited);

    const QStringList lines = steps();
    ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("file road: file refused: ") + QLatin1String(GetParam().reason));
}

// Missing has a reason from the system. The other three are the launcher's own findings, where no
// system call failed, so they have their own words.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedFileTraceTest,
    testing::Values(RefusedFileCase{"Fifo", RefusedFileCase::Kind::Fifo, "not a regular file"},
                    RefusedFileCase{"Folder", RefusedFileCase::Kind::Folder, "not a regular file"},
                    RefusedFileCase{"OverSize", RefusedFileCase::Kind::OverSize, "larger than 262144 bytes"},
                    RefusedFileCase{"Missing", RefusedFileCase::Kind::Missing, "No such file or directory"}),
    [](const testing::TestParamInfo<RefusedFileCase>& row) { return std::string(row.param.name); });

// What QUENLARK_LOG names may be no regular file: the road goes on to its notice without waiting on it and
// writes nothing into it.
struct UnusableTraceCase {
    const char* name;
    enum class Kind { FifoWithoutReader, FifoWithReader, Folder } kind;
};

class UnusableTraceTest : public TracedRoad, public testing::WithParamInterface<UnusableTraceCase> {};

TEST_P(UnusableTraceTest, TheRoadReachesItsNoticeAndNothingIsWritten)
{
    // Stays -1 unless the case opens a reader, and the last check runs only when there is one.
    int reader = -1;
    switch (GetParam().kind) {
    case UnusableTraceCase::Kind::FifoWithoutReader:
        // Opening a FIFO to write waits until somebody reads it, so a road that opened its trace
        // in the plain way would stop here.
        ASSERT_EQ(::mkfifo(QFile::encodeName(tracePath()).constData(), 0600), 0);
        break;
    case UnusableTraceCase::Kind::FifoWithReader:
        ASSERT_EQ(::mkfifo(QFile::encodeName(tracePath()).constData(), 0600), 0);
        // Without O_NONBLOCK this open would itself wait for a writer. With a reader present the
        // road could write without trouble, so it must hold back because of what the path is.
        reader = ::open(QFile::encodeName(tracePath()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        break;
    case UnusableTraceCase::Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(tracePath()));
        break;
    }
    // Names no server, so the road takes its short way to the notice and needs no answer.
    const QString file = rdpFile("no connection here");

    // Run on another thread, so that a road stuck on the trace is noticed after ten seconds.
    auto road = std::async(std::launch::async, [&] { return recording::runRoad([&] { openRdpFile(file); }); });
    const bool ended = road.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) {
        // Lets a road held in its open go on, so the test can end.
        const int unblocker = ::open(QFile::encodeName(tracePath()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The reader stays open until the road has ended; the future must be finished before the
        // test can leave.
        road.wait();
        ::close(unblocker);
    }
    ASSERT_TRUE(ended) << "the road waited on the trace";
    const RoadEnd end = road.get();
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    ASSERT_EQ(recording::recorder().alerts.size(), 1u);
    EXPECT_EQ(recording::recorder().alerts[0].informativeText, QStringLiteral("这个文件不是可用的远程连接文件。"));
    if (reader >= 0) {
        char byte = 0;
        // 0 means that no writer holds the FIFO and it is empty, -1 that there was nothing to read
        // yet. A result of 1 would be a byte of the trace.
        EXPECT_LE(::read(reader, &byte, 1), 0) << "the trace went into the FIFO";
        ::close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusableTraceTest,
    testing::Values(UnusableTraceCase{"FifoWithoutReader", UnusableTraceCase::Kind::FifoWithoutReader},
                    UnusableTraceCase{"FifoWithReader", UnusableTraceCase::Kind::FifoWithReader},
                    UnusableTraceCase{"Folder", UnusableTraceCase::Kind::Folder}),
    [](const testing::TestParamInfo<UnusableTraceCase>& row) { return std::string(row.param.name); });

}  // namespace
