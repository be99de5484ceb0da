/*
 * Runs execWithArgs against a recorder that stands in for the exec, the clock and the notices,
 * then checks what the client would have received. A test prepares the environment, the recorder's
 * values or the files first, starts the road, and then reads the recorded execution: program,
 * arguments, environment and the bytes in the pipe. A successful start ends as Replaced; a failed
 * one ends as Exited with status 1 and one notice. The recorder is shared state, so a test that
 * starts the road twice resets it in between. Trouble with the settings file or its folders must
 * not stop the start, while trouble with the pipe or the exec must.
 */
#include "launch/launch.h"
#include "tests/support/launch_road_fixture.h"
#include "tests/support/small_pipes.h"
#include "tests/support/test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using recording::RoadEnd;

const QString startFailureNotice = QStringLiteral("无法启动远程桌面组件。");

// What a first launch writes, compared byte for byte, so the indentation, the order of the members
// and the final newline all count.
const QByteArray twoMembersOnly = "{\n"
                                  "    \"SDL_ConnectionDialog\": false,\n"
                                  "    \"UseLocalMouseScrollDirection\": true\n"
                                  "}\n";

class ExecWithArgs : public LaunchRoad {
protected:
    // runRoad returns the way the road ended as a value, so the test goes on after what would
    // otherwise be an exec or an exit.
    RoadEnd start(const QStringList& arguments)
    {
        return recording::runRoad([&] { execWithArgs(arguments); });
    }

    void expectStartFailure(const RoadEnd& end)
    {
        const recording::Recorder& r = recording::recorder();
        EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
        EXPECT_EQ(end.status, 1);
        // Guards alerts[0] below. An ASSERT in a helper leaves only the helper, so the calling
        // test still goes on to its own next check.
        ASSERT_EQ(r.alerts.size(), 1u);
        EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
        EXPECT_EQ(r.alerts[0].informativeText, startFailureNotice);
        EXPECT_TRUE(r.alerts[0].buttons.isEmpty());
        EXPECT_TRUE(r.alerts[0].activatedBefore);
    }
};

TEST_F(ExecWithArgs, ClientInheritsAnEnvironmentWithoutProxiesAndWithTheLaunchersVariables)
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qputenv(name, "http://127.0.0.1:3128");
    qputenv("XDG_CONFIG_HOME", "/somewhere/else");
    // A stale value, as are the proxies and XDG_CONFIG_HOME above: the client must get the
    // launcher's value in its place, not this one.
    qputenv("QUENLARK_START", "12");
    qputenv("QUENLARK_TEST_KEPT", "kept as it was");
    recording::Recorder& r = recording::recorder();
    r.executablePath = QStringLiteral("/opt/远程/lib/quenlark/quenlark");
    r.bundledLibrariesFolder = QStringLiteral("/opt/远程/lib/quenlark/Frameworks");
    // The start time is rounded to whole seconds, so .6 gives 1700000001. The suspended time keeps
    // three decimals, so 3725.0004 gives "3725.000".
    r.now = 1700000000.6;
    r.suspended = 3725.0004;

    ASSERT_EQ(start({QStringLiteral("/v:127.0.0.1:3389")}).kind, RoadEnd::Kind::Replaced);

    ASSERT_EQ(r.executions.size(), 1u);
    const QMap<QString, QString>& environment = r.executions[0].environment;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        EXPECT_FALSE(environment.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(environment.value(QStringLiteral("XDG_CONFIG_HOME")), supportFolder());
    EXPECT_EQ(environment.value(QStringLiteral("OPENSSL_MODULES")),
              QStringLiteral("/opt/远程/lib/quenlark/Frameworks/ossl-modules"));
    EXPECT_EQ(environment.value(QStringLiteral("QUENLARK_EXIT_HOOK")),
              QStringLiteral("/opt/远程/lib/quenlark/quenlark"));
    EXPECT_EQ(environment.value(QStringLiteral("QUENLARK_START")), QStringLiteral("1700000001"));
    EXPECT_EQ(environment.value(QStringLiteral("QUENLARK_START_SUSPENDED")), QStringLiteral("3725.000"));
    // A variable the launcher has no interest in must pass through unchanged, which shows that the
    // environment is adapted and not built anew.
    EXPECT_EQ(environment.value(QStringLiteral("QUENLARK_TEST_KEPT")), QStringLiteral("kept as it was"));
    EXPECT_EQ(environment.value(QStringLiteral("HOME")), home.path());
}

// The client's XDG_CONFIG_HOME is the launcher's folder; the exit hook must get the user's own back.
TEST_F(ExecWithArgs, HandsTheUsersOwnConfigurationFolderOver)
{
    // The first value holds a space and must arrive whole; an unset variable is handed over as an
    // empty one.
    const struct {
        std::optional<QByteArray> userValue;
        QString handOver;
    } cases[] = {{QByteArray("/home/u/my config"), QStringLiteral("/home/u/my config")}, {std::nullopt, QString()}};
    for (const auto& [userValue, handOver] : cases) {
        SCOPED_TRACE(userValue.value_or("unset").constData());
        // Clears the execution of the previous pass, so that at(0) below is the one of this pass.
        recording::reset();
        if (userValue)
            qputenv("XDG_CONFIG_HOME", *userValue);
        else
            qunsetenv("XDG_CONFIG_HOME");

        ASSERT_EQ(start({QStringLiteral("/v:127.0.0.1:3389")}).kind, RoadEnd::Kind::Replaced);

        const QMap<QString, QString>& environment = recording::recorder().executions.at(0).environment;
        EXPECT_EQ(environment.value(QStringLiteral("XDG_CONFIG_HOME")), supportFolder());
        // value() gives an empty string for a missing name too, so without this check the unset
        // case would pass even if nothing were handed over.
        ASSERT_TRUE(environment.contains(QStringLiteral("QUENLARK_XDG_CONFIG_HOME")));
        EXPECT_EQ(environment.value(QStringLiteral("QUENLARK_XDG_CONFIG_HOME")), handOver);
    }
}

struct StartTimeCase {
    const char* name;
    double now;
    const char* text;
};

class StartTimeTest : public ExecWithArgs, public testing::WithParamInterface<StartTimeCase> {};

TEST_P(StartTimeTest, IsWholeSecondsWithoutADecimalPoint)
{
    recording::recorder().now = GetParam().now;
    ASSERT_EQ(start({}).kind, RoadEnd::Kind::Replaced);
    EXPECT_EQ(recording::recorder().executions.at(0).environment.value(QStringLiteral("QUENLARK_START")),
              QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Times, StartTimeTest,
                         testing::Values(StartTimeCase{"RoundsDown", 1700000000.4, "1700000000"},
                                         StartTimeCase{"RoundsUp", 1700000000.6, "1700000001"},
                                         StartTimeCase{"Whole", 1700000005.0, "1700000005"}),
                         [](const testing::TestParamInfo<StartTimeCase>& row) { return std::string(row.param.name); });

// The client is looked for in the launcher's own folder, and its command line holds just the
// program and a reference to a descriptor. The real arguments, here /u:someone, travel through the
// pipe and don't show there.
TEST_F(ExecWithArgs, ReplacesTheProcessWithTheClientBesideTheLauncher)
{
    recording::Recorder& r = recording::recorder();
    r.executablePath = QStringLiteral("/usr/lib/quenlark/quenlark");

    ASSERT_EQ(start({QStringLiteral("/u:someone")}).kind, RoadEnd::Kind::Replaced);

    ASSERT_EQ(r.executions.size(), 1u);
    const recording::Execution& execution = r.executions[0];
    EXPECT_EQ(execution.program, QStringLiteral("/usr/lib/quenlark/sdl-freerdp"));
    ASSERT_EQ(execution.arguments.size(), 2);
    EXPECT_EQ(execution.arguments[0], execution.program);
    ASSERT_TRUE(execution.arguments[1].startsWith(QLatin1String("/args-from:fd:")));
    bool isNumber = false;
    // The prefix "/args-from:fd:" is 14 characters long, so "/args-from:fd:7" leaves "7". Numbers
    // 0 to 2 are the standard streams, so the pipe must be at 3 or above. toInt sets isNumber
    // here, and the next line relies on it.
    EXPECT_GE(execution.arguments[1].mid(14).toInt(&isNumber), 3);
    EXPECT_TRUE(isNumber) << execution.arguments[1].toStdString();
    EXPECT_TRUE(r.alerts.empty());
}

// pipeBytes is the whole expected content of the pipe: each argument in UTF-8, followed by a
// newline.
struct HandOffCase {
    const char* name;
    QStringList arguments;
    QByteArray pipeBytes;
};

class HandOffTest : public ExecWithArgs, public testing::WithParamInterface<HandOffCase> {};

TEST_P(HandOffTest, PipeHoldsOneUtf8LinePerArgumentThenEndOfFile)
{
    ASSERT_EQ(start(GetParam().arguments).kind, RoadEnd::Kind::Replaced);
    const recording::Execution& execution = recording::recorder().executions.at(0);
    EXPECT_EQ(execution.pipeBytes, GetParam().pipeBytes);
    // Checked apart from the bytes, because a client reading to the end would wait for as long as
    // a write end of the pipe stayed open.
    EXPECT_TRUE(execution.pipeEndOfFile);
}

// Spaces and semicolons go through without quoting. An empty argument still takes a line, so "a",
// "" and "b" give "a\n\nb\n", while an empty list gives no bytes at all but still an end of file.
INSTANTIATE_TEST_SUITE_P(
    Lists, HandOffTest,
    testing::Values(
        HandOffCase{"ThreeArguments",
                    {QStringLiteral("/v:127.0.0.1:3389"), QStringLiteral("/u:someone"), QStringLiteral("/p:p a;ss")},
                    QByteArray("/v:127.0.0.1:3389\n/u:someone\n/p:p a;ss\n")},
        HandOffCase{
            "NonAsciiAsUtf8",
            {QStringLiteral("/title:远程电脑 - 办公室"),
             QStringLiteral("/drive:本机传文件,/home/u/下载/远程电脑传文件")},
            QByteArray(
                "/title:\xE8\xBF\x9C\xE7\xA8\x8B\xE7\x94\xB5\xE8\x84\x91 - \xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4\n"
                "/drive:\xE6\x9C\xAC\xE6\x9C\xBA\xE4\xBC\xA0\xE6\x96\x87\xE4\xBB\xB6,/home/u/"
                "\xE4\xB8\x8B\xE8\xBD\xBD/\xE8\xBF\x9C\xE7\xA8\x8B\xE7\x94\xB5\xE8\x84\x91"
                "\xE4\xBC\xA0\xE6\x96\x87\xE4\xBB\xB6\n")},
        HandOffCase{"EmptyArgumentIsAnEmptyLine",
                    {QStringLiteral("a"), QString(), QStringLiteral("b")},
                    QByteArray("a\n\nb\n")},
        HandOffCase{"NoArguments", {}, QByteArray()}),
    [](const testing::TestParamInfo<HandOffCase>& row) { return std::string(row.param.name); });

// An argument list whose hand-off text is exactly bytes long; multi-byte characters make sure the
// limit counts UTF-8 bytes, not characters.
QStringList argumentsOfBytes(qsizetype bytes)
{
    // "远" is three bytes; each line ends with one.
    QStringList arguments;
    // bytes must be at least 1, as the last line needs its newline.
    qsizetype remaining = bytes;
    // Each long line takes 1000 * 3 + 1 = 3001 bytes. The loop runs only above 4001, so more than
    // 1000 bytes remain for the last line. For 60000 it runs 19 times, using 57019, and leaves
    // 2981: 2980 letters and a newline.
    while (remaining > 4001) {
        arguments.append(QString(1000, QChar(0x8FDC)));
        remaining -= 3001;
    }
    arguments.append(QString(remaining - 1, QLatin1Char('a')));
    return arguments;
}

TEST_F(ExecWithArgs, HandsOverExactlySixtyThousandBytes)
{
    const QStringList arguments = argumentsOfBytes(60000);
    // Checks the helper itself: join puts newlines only between the arguments, and the 1 stands
    // for the newline after the last.
    ASSERT_EQ(arguments.join(QLatin1Char('\n')).toUtf8().size() + 1, 60000);

    ASSERT_EQ(start(arguments).kind, RoadEnd::Kind::Replaced);

    const recording::Execution& execution = recording::recorder().executions.at(0);
    EXPECT_EQ(execution.pipeBytes.size(), 60000);
    EXPECT_EQ(execution.pipeBytes, (arguments.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    EXPECT_TRUE(execution.pipeEndOfFile);
}

// The limit lies between 60000 and 60001 bytes. This list has only about 22000 characters, so a
// limit that counted characters would let it through.
TEST_F(ExecWithArgs, RefusesOneByteMoreAndNeverStartsTheClient)
{
    const QStringList arguments = argumentsOfBytes(60001);
    ASSERT_EQ(arguments.join(QLatin1Char('\n')).toUtf8().size() + 1, 60001);

    const RoadEnd end = start(arguments);

    expectStartFailure(end);
    // The refusal comes before the exec, unlike in the next test, where the attempt is recorded
    // and then fails.
    EXPECT_TRUE(recording::recorder().executions.empty());
}

TEST_F(ExecWithArgs, ClientThatCannotBeExecutedGivesTheStartFailureNotice)
{
    recording::recorder().executeSucceeds = false;

    const RoadEnd end = start({QStringLiteral("/v:127.0.0.1:3389")});

    expectStartFailure(end);
    // The attempt itself is recorded, so the notice here follows a failed exec and not an earlier
    // refusal.
    EXPECT_EQ(recording::recorder().executions.size(), 1u);
}

TEST_F(ExecWithArgs, PipeThatCannotBeCreatedGivesTheStartFailureNotice)
{
    // UndefinedBehaviorSanitizer checks each dynamic type once, through a pipe of its own: it must
    // meet this road's types while descriptors are still free.
    ASSERT_EQ(start({QStringLiteral("/v:127.0.0.1:3389")}).kind, RoadEnd::Kind::Replaced);
    // Forgets the warm-up start; its recorded execution would otherwise break the check at the end
    // that nothing was executed.
    recording::reset();

    // With the descriptor limit at the lowest free number, no new descriptor can be opened.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // open returns the lowest free number, so all numbers below it are in use.
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // The soft limit is one above the highest number allowed. If the lowest free number is 5, a
    // limit of 5 permits 0 to 4, which are all taken, so creating the pipe fails. The hard limit
    // stays as it was, so the soft one can be raised again.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    // No member call while the limit is down: the sanitizers' own checks need descriptors.
    const RoadEnd end = recording::runRoad([] { execWithArgs({QStringLiteral("/v:127.0.0.1:3389")}); });

    // Restored before anything is checked, as the checks and the rest of the test process need
    // descriptors again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    expectStartFailure(end);
    EXPECT_TRUE(recording::recorder().executions.empty());
}

// The road fills the pipe before the exec, when nobody is reading yet. A blocking write of more
// than the pipe holds would therefore never return, so the road has to notice the lack of room and
// give up.
TEST_F(ExecWithArgs, PipeTooSmallForTheHandOffGivesTheStartFailureNoticeInsteadOfHanging)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "lowering the pipe allowance needs root";
    const QStringList arguments = argumentsOfBytes(60000);
    // The child reports what it saw in its exit status, as the recorder lives in its memory.
    const std::optional<int> status = small_pipes::runAsOrdinaryUserWithSmallPipes(
        [&] {
            // With room for all 60000 bytes the hand-off would simply succeed and the test would
            // show nothing, so the child reports this apart from the other endings.
            if (small_pipes::newPipeCapacity() >= 60000)
                return small_pipes::pipesNotSmall;
            const RoadEnd end = start(arguments);
            const recording::Recorder& r = recording::recorder();
            if (end.kind == RoadEnd::Kind::Replaced)
                return 2;
            // The same conditions as in expectStartFailure, in short, but as a plain value,
            // because only the exit status gets back to the parent. The count is tested before
            // alerts[0] is read.
            const bool startFailure = end.kind == RoadEnd::Kind::Exited && end.status == 1 && r.alerts.size() == 1
                && r.alerts[0].informativeText == startFailureNotice && r.executions.empty();
            return startFailure ? 0 : 3;
        },
        std::chrono::seconds(10));
    // No status within the ten seconds is taken as a write that is still waiting.
    ASSERT_TRUE(status.has_value()) << "the hand-off hung";
    EXPECT_EQ(*status, 0) << "2: the client was started; 3: another ending";
}

TEST_F(ExecWithArgs, LeavesTheLaunchersOwnEnvironmentAsItWas)
{
    qputenv("http_proxy", "http://127.0.0.1:3128");
    qputenv("XDG_CONFIG_HOME", "/somewhere/else");
    // Removed first, so that finding it set after the start could only be the road's doing.
    qunsetenv("QUENLARK_START");

    ASSERT_EQ(start({QStringLiteral("/v:127.0.0.1:3389")}).kind, RoadEnd::Kind::Replaced);

    // Only the list handed to the exec changes; this process, with the toolkit's threads, keeps its own.
    EXPECT_EQ(qgetenv("http_proxy"), QByteArray("http://127.0.0.1:3128"));
    EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), QByteArray("/somewhere/else"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QUENLARK_START"));
    // Each name reaches the client once.
    QStringList names;
    // Uses the raw NAME=value entries, because the QMap of the same environment holds one value
    // per name and would hide a duplicate. The name ends at the first '=', as a value may contain
    // more of them.
    for (const QByteArray& entry : recording::recorder().executions.at(0).environmentEntries)
        names.append(QString::fromLocal8Bit(entry.first(entry.indexOf('='))));
    // removeDuplicates returns how many entries it removed, so 0 means that no name came twice.
    EXPECT_EQ(names.removeDuplicates(), 0);
}

// ---- Folders and the settings file ----------------------------------------------------------

TEST_F(ExecWithArgs, CreatesTheFoldersAndWritesTheSettingsFile)
{
    ASSERT_EQ(start({}).kind, RoadEnd::Kind::Replaced);
    EXPECT_TRUE(QFileInfo(supportFolder() + QStringLiteral("/freerdp")).isDir());
    EXPECT_EQ(contentOf(settingsFile()), twoMembersOnly);
}

// The two members are treated differently: SDL_ConnectionDialog is forced to false even where the
// file says true, while an existing UseLocalMouseScrollDirection keeps the user's false. Members
// the launcher doesn't know, such as Other, survive.
TEST_F(ExecWithArgs, MergesAnExistingSettingsFile)
{
    ASSERT_TRUE(QDir().mkpath(supportFolder() + QStringLiteral("/freerdp")));
    writeContent(settingsFile(),
                 R"({"UseLocalMouseScrollDirection": false, "SDL_ConnectionDialog": true, "Other": [1]})");

    ASSERT_EQ(start({}).kind, RoadEnd::Kind::Replaced);

    EXPECT_EQ(contentOf(settingsFile()),
              QByteArray("{\n"
                         "    \"Other\": [\n"
                         "        1\n"
                         "    ],\n"
                         "    \"SDL_ConnectionDialog\": false,\n"
                         "    \"UseLocalMouseScrollDirection\": false\n"
                         "}\n"));
}

TEST_F(ExecWithArgs, SecondLaunchLeavesTheSettingsFileUntouched)
{
    ASSERT_EQ(start({}).kind, RoadEnd::Kind::Replaced);
    const QByteArray first = contentOf(settingsFile());
    // An old modification time shows any rewrite, however coarse the clock.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile file(settingsFile());
        // ReadWrite opens the file without emptying it, so only its time changes.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }

    recording::reset();
    ASSERT_EQ(start({}).kind, RoadEnd::Kind::Replaced);

    EXPECT_EQ(contentOf(settingsFile()), first);
    // Equal content alone would also hold after a rewrite with the same bytes; the unchanged time
    // shows that nothing was written.
    EXPECT_EQ(QFileInfo(settingsFile()).lastModified(), old);
}

TEST_F(ExecWithArgs, SettingsFileThatCannotBeWrittenDoesNotStopTheStart)
{
    // A folder where the file should be can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(settingsFile()));

    ASSERT_EQ(start({QStringLiteral("x")}).kind, RoadEnd::Kind::Replaced);

    // The folder is still there, so the road didn't remove it to make room for its file, and the
    // arguments still reach the client.
    EXPECT_TRUE(QFileInfo(settingsFile()).isDir());
    EXPECT_EQ(recording::recorder().executions.at(0).pipeBytes, QByteArray("x\n"));
}

TEST_F(ExecWithArgs, HomeWhereNoFolderCanBeCreatedDoesNotStopTheStart)
{
    const QString file = home.path() + QStringLiteral("/not-a-folder");
    writeContent(file, "x");
    // HOME is now a regular file, so creating any folder below it fails.
    qputenv("HOME", QFile::encodeName(file));

    ASSERT_EQ(start({QStringLiteral("x")}).kind, RoadEnd::Kind::Replaced);

    // The client is still pointed at the launcher's folder, although that folder couldn't be
    // created, and not back at the user's own configuration.
    EXPECT_EQ(recording::recorder().executions.at(0).environment.value(QStringLiteral("XDG_CONFIG_HOME")),
              file + QStringLiteral("/support folder"));
}

}  // namespace
