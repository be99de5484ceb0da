/*
 * Runs the road from an opened connection file to the started client and checks what each step
 * leaves behind. A test writes a file, queues an answer to the connect question, and runs
 * openRdpFile or the delegate through runRoad; it then reads the recorder for questions, alerts
 * and executions, and the support folder for last.rdp and the client's copies. Answers must be
 * queued before the road runs, since a question without one counts as declined. The later tests
 * cover which old copies are cleaned up, what may stand where the folder belongs, and how user
 * name and domain become one account.
 */
#include "app/delegate.h"
#include "rdpfile/rdpfile.h"
#include "tests/support/fixed_options.h"
#include "tests/support/launch_road_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/road_end.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

using platform::ConnectAnswer;
using recording::expectEndedWithNotice;
using recording::RoadEnd;

// The notices and question texts here are compared whole, so a change of wording in the launcher
// has to be made here too.
const QString unusableFile = QStringLiteral("这个文件不是可用的远程连接文件。");
const QString startFailure = QStringLiteral("无法启动远程桌面组件。");
// Stands in every connect question, between the sentence naming the server and the request for
// what must be typed.
const QString sharingSentences = QStringLiteral(
    "连接后，这台电脑的「远程电脑传文件」文件夹和剪贴板会共享给这台远程电脑。只打开信得过的人发来的连接文件。");
// The request used when the file names an account but holds no password. With both in the file
// nothing follows the sharing sentences.
const QString passwordRequest = QStringLiteral("\n\n输入这台远程电脑的密码后点「连接」。");

// Mixes line endings: the option line ends in a lone carriage return, which must count as a line
// end for the next address to be seen. That alternate address wins over the first one, and server
// port 4001 wins over the 4000 written in the address. Of the other settings only the user name
// may get through.
const QByteArray hostileFile = "full address:s:10.6.6.6:3389\r\n"
                               "/rdp2tcp:/bin/sh -c \"id > /tmp/quenlark-canary\"\r"
                               "alternate full address:s:127.0.0.1:4000\n"
                               "server port:i:4001\n"
                               "username:s:someone\n"
                               "drivestoredirect:s:/\n"
                               "redirectdrives:i:1\n"
                               "redirectprinters:i:1\n"
                               "gatewayhostname:s:127.0.0.9\n"
                               "gatewayusagemethod:i:1\n"
                               "alternate shell:s:cmd.exe\n"
                               "/drive:all,/\n";
// The form the launcher writes: address, port and user name, each on its own line ended by a line
// feed, whatever the order and line endings of the file.
const QByteArray keptOfHostileFile = "full address:s:127.0.0.1\nserver port:i:4001\nusername:s:someone\n";

// Permission bits of the file, without the bits for its type. A failed stat gives 0, which does
// not match the 0600 the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The id of a process that has ended (and been reaped), as a start's id is once its session is over.
qint64 endedProcessId()
{
    const pid_t child = ::fork();
    // The child leaves by _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it shares with the test process.
    if (child == 0)
        ::_exit(0);
    // Until it is waited for, an ended child remains as a zombie whose id still names a process.
    // Only after this does the id stand for a start that is over.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Helpers for one course: fileAt writes a file, answerConnect queues the answer, open runs the
// road, and expectClientStarted checks the result. The support folder is asked for anew on each
// call, so a test may move it before it opens a file.
class RdpFileRoad : public LaunchRoad {
protected:
    QString copy() const { return supportFolder() + QStringLiteral("/last.rdp"); }
    QString copiesFolder() const { return supportFolder() + QStringLiteral("/copies"); }
    // A missing folder lists as empty, so comparing with an empty list holds whether the folder
    // was never made or has nothing in it. Hidden entries are not listed.
    QStringList copies() const { return QDir(copiesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // The file the client of start index was handed: the first line of its hand-off.
    static QString clientCopy(std::size_t index = 0)
    {
        // The bounds-checked access throws when there was no such start, so a test asks for this
        // only after a start is expected.
        const QByteArray& bytes = recording::recorder().executions.at(index).pipeBytes;
        return QFile::decodeName(bytes.left(bytes.indexOf('\n')));
    }

    RoadEnd open(const QString& path)
    {
        // The road's end is caught and returned as a value, so a test goes on after the launcher
        // would have exited or been replaced by the client.
        return recording::runRoad([&] { openRdpFile(path); });
    }

    QString fileAt(const char* name, const QByteArray& bytes)
    {
        // The folder's name is not ASCII, so files made here also test how paths are encoded.
        QString path = home.path() + QStringLiteral("/文档/") + QString::fromUtf8(name);
        writeContent(path, bytes);
        return path;
    }

    // Queues one answer for one question. Two starts need two calls, and a test that wants the
    // question declined makes none.
    static void answerConnect(const QString& typed = {}, const QString& typedUserName = {})
    {
        recording::recorder().connectAnswers.push_back({ConnectAnswer::Choice::Connect, typed, typedUserName});
    }

    // The client's lines: its copy, the password when there is one, then the fixed options.
    static QByteArray expectedPipeBytes(const QString& password, std::size_t index = 0)
    {
        // The path is taken from the very bytes this result is compared with, so the comparison
        // proves nothing about it. That is why expectClientStarted checks the copy's folder, name
        // and mode separately.
        QByteArray bytes = QFile::encodeName(clientCopy(index)) + '\n';
        // An empty password stands for no password line at all.
        if (!password.isEmpty())
            bytes += "/p:" + password.toUtf8() + '\n';
        for (const QString& option : fixedOptionsOnTheRecordersScreen)
            bytes += option.toUtf8() + '\n';
        // The drive line comes last, and only if the recorder has a downloads folder.
        if (const std::optional<QString>& downloads = recording::recorder().downloads)
            bytes += (QStringLiteral("/drive:本机传文件,") + *downloads + QStringLiteral("/远程电脑传文件\n")).toUtf8();
        return bytes;
    }

    // The client got a copy of its own in the copies folder, named after this process, private, holding
    // what last.rdp records; then the password and the fixed options.
    void expectClientStarted(const QString& password, std::size_t starts = 1)
    {
        const recording::Recorder& r = recording::recorder();
        // Starts is the number of all starts so far, and only the newest is looked at: with 2,
        // index 1 is checked. That is also the one last.rdp has to match, as each start rewrites
        // it.
        ASSERT_EQ(r.executions.size(), starts);
        const std::size_t index = starts - 1;
        const QFileInfo given(clientCopy(index));
        EXPECT_EQ(given.absolutePath(), copiesFolder());
        // The name is this process's id, a dash and eight lower-case hex digits, as in
        // 4242-0badc0de.rdp. The clean-up reads the id to learn whether the start that made the
        // copy is over.
        const QRegularExpression name(QStringLiteral("^%1-[0-9a-f]{8}\\.rdp$").arg(::getpid()));
        EXPECT_TRUE(name.match(given.fileName()).hasMatch()) << given.fileName().toStdString();
        EXPECT_EQ(contentOf(given.filePath()), contentOf(copy()));
        EXPECT_EQ(modeOf(given.filePath()), 0600u);
        EXPECT_EQ(r.executions[index].pipeBytes, expectedPipeBytes(password, index));
        // The write end must be closed, or a client that reads to the end of the pipe would wait
        // forever.
        EXPECT_TRUE(r.executions[index].pipeEndOfFile);
        EXPECT_TRUE(r.alerts.empty());
        ASSERT_EQ(r.connectQuestions.size(), starts);
    }
};

// ---- Files that name no usable connection ----------------------------------------------------

struct UnusableCase {
    const char* name;
    // The first three are no regular files, Missing is no file at all, and the rest are refused
    // for their size or content.
    enum class Kind { Fifo, DeviceZero, Folder, OverSize, NoServer, BadUser, Missing, Utf16WithoutMark } kind;
};

class UnusableFileTest : public RdpFileRoad, public testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableFileTest, GivesOneNoticeAndStartsNothing)
{
    // An earlier record, put there so that the end of the test can show that a refused file does
    // not overwrite it.
    writeContent(copy(), "full address:s:10.0.0.1\nserver port:i:3389\n");
    QString path = home.path() + QStringLiteral("/opened.rdp");
    switch (GetParam().kind) {
    case UnusableCase::Kind::Fifo:
        // No writer ever opens it: a reader that waits would hang here.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case UnusableCase::Kind::DeviceZero:
        // It can be read forever, so a reader without a limit would never come to an end.
        path = QStringLiteral("/dev/zero");
        break;
    case UnusableCase::Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case UnusableCase::Kind::OverSize:
        // The first line has 24 bytes, so the file has 262168 and is over the limit of 262144. The
        // address in it is usable, which leaves the size as the only reason to refuse it.
        writeContent(path, "full address:s:10.0.0.5\n" + QByteArray(256 * 1024, '\n'));
        break;
    case UnusableCase::Kind::NoServer:
        // The last line is a client option and not a setting of the file format, so it must not
        // count as the server.
        writeContent(path, "username:s:someone\ndrivestoredirect:s:*\n/v:10.0.0.5\n");
        break;
    case UnusableCase::Kind::BadUser:
        // The server is fine here; the space in the user name alone makes the file unusable.
        writeContent(path, "full address:s:10.0.0.5\nusername:s:some one\n");
        break;
    case UnusableCase::Kind::Missing:
        break;
    case UnusableCase::Kind::Utf16WithoutMark:
        // The length is given because the text holds zero bytes and would otherwise end after its
        // first letter: 17 characters of two bytes each make 34.
        writeContent(path, QByteArray("f\0u\0l\0l\0 \0a\0d\0d\0r\0e\0s\0s\0:\0s\0:\0h\0\n\0", 34));
        break;
    }

    // The road runs on a thread of its own, so that a read that never ends shows as a failure
    // after ten seconds.
    auto road = std::async(std::launch::async, [&] { return open(path); });
    ASSERT_EQ(road.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the road hangs";
    expectEndedWithNotice(road.get(), unusableFile);
    // The file is judged before anything is asked, so the user never sees a question about it.
    EXPECT_TRUE(recording::recorder().connectQuestions.empty());
    EXPECT_EQ(contentOf(copy()), QByteArray("full address:s:10.0.0.1\nserver port:i:3389\n"));
    EXPECT_EQ(copies(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableFileTest,
                         testing::Values(UnusableCase{"Fifo", UnusableCase::Kind::Fifo},
                                         UnusableCase{"DeviceZero", UnusableCase::Kind::DeviceZero},
                                         UnusableCase{"Folder", UnusableCase::Kind::Folder},
                                         UnusableCase{"OverSize", UnusableCase::Kind::OverSize},
                                         UnusableCase{"NoServer", UnusableCase::Kind::NoServer},
                                         UnusableCase{"BadUser", UnusableCase::Kind::BadUser},
                                         UnusableCase{"Missing", UnusableCase::Kind::Missing},
                                         UnusableCase{"Utf16WithoutMark", UnusableCase::Kind::Utf16WithoutMark}),
                         [](const testing::TestParamInfo<UnusableCase>& row) { return std::string(row.param.name); });

TEST_F(RdpFileRoad, FileOfExactlyTheLimitIsRead)
{
    const QByteArray head = "full address:s:10.0.0.5\nusername:s:someone\n";
    answerConnect(QStringLiteral("pw"));

    // The head has 43 bytes and is filled up with 262101 line feeds to 262144, the largest size
    // that is still read. The blank lines add nothing to the connection.
    ASSERT_EQ(open(fileAt("big.rdp", head + QByteArray(256 * 1024 - head.size(), '\n'))).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
}

// ---- The question --------------------------------------------------------------------------

TEST_F(RdpFileRoad, DeclinedQuestionEndsWithStatusZeroAndStartsNothing)
{
    writeContent(copy(), "full address:s:10.0.0.1\nserver port:i:3389\n");
    const QString opened = fileAt("a.rdp", "full address:s:10.0.0.5\n");

    // No answer was queued, so the question counts as declined.
    const RoadEnd end = open(opened);

    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 0);
    const recording::Recorder& r = recording::recorder();
    ASSERT_EQ(r.connectQuestions.size(), 1u);
    const platform::ConnectQuestion& question = r.connectQuestions[0];
    EXPECT_EQ(question.messageText, QStringLiteral("远程电脑"));
    // The file gives no port, so the question shows 3389. It gives no user name either, so the
    // last sentence asks for both name and password.
    EXPECT_EQ(question.informativeText,
              QStringLiteral("这个文件要连接远程电脑 10.0.0.5:3389。\n\n") + sharingSentences
                  + QStringLiteral("\n\n输入登录这台远程电脑的用户名和密码后点「连接」。"));
    EXPECT_EQ(question.connectButton, QStringLiteral("连接"));
    EXPECT_EQ(question.declineButton, QStringLiteral("取消"));
    EXPECT_EQ(question.userNameLabel, QStringLiteral("用户名"));
    EXPECT_EQ(question.passwordLabel, QStringLiteral("密码"));
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_TRUE(r.executions.empty());
    // Neither last.rdp nor the copies folder may change before the user has agreed.
    EXPECT_EQ(contentOf(copy()), QByteArray("full address:s:10.0.0.1\nserver port:i:3389\n"));
    EXPECT_EQ(copies(), QStringList());
}

// ---- Connecting ----------------------------------------------------------------------------

TEST_F(RdpFileRoad, HostileFileReachesTheClientAsItsConnectionOnly)
{
    const QString opened = fileAt("办公室 1.rdp", hostileFile);
    writeContent(copy(), "an earlier copy\n");
    // In Qt's flags 0x6666 is read and write for everyone. Starting from an open file shows that
    // 0600 is set on replacing it and not carried over.
    ASSERT_TRUE(QFile::setPermissions(copy(), QFileDevice::Permissions(0x6666)));
    // The %1, the comma and the spaces must arrive as typed; a password put into a text by a later
    // arg call would lose its %1.
    answerConnect(QStringLiteral("typed, with %1 and 空格"));
    // With a mask of 0 the system takes no permission bits away, so the 0600 found later must come
    // from the launcher. The old mask is put back before the first assertion, which could leave
    // the test early.
    const mode_t umaskBefore = ::umask(0);

    const RoadEnd end = open(opened);
    ::umask(umaskBefore);

    ASSERT_EQ(end.kind, RoadEnd::Kind::Replaced);
    expectClientStarted(QStringLiteral("typed, with %1 and 空格"));
    const recording::Recorder& r = recording::recorder();
    EXPECT_EQ(r.connectQuestions[0].informativeText,
              QStringLiteral("这个文件要连接远程电脑 127.0.0.1:4001，用户名 someone。\n\n") + sharingSentences
                  + passwordRequest);
    EXPECT_EQ(contentOf(copy()), keptOfHostileFile);
    EXPECT_EQ(modeOf(copy()), 0600u);
    // The opened file is only read; neither its content nor, as the next check shows, its path
    // goes to the client.
    EXPECT_EQ(contentOf(opened), hostileFile);
    EXPECT_FALSE(r.executions[0].pipeBytes.contains(QFile::encodeName(opened)));
    // Only last.rdp stands in the folder and the client's copy in its own: no temporary file is left behind.
    EXPECT_EQ(QDir(supportFolder()).entryList(QDir::Files), QStringList{QStringLiteral("last.rdp")});
    EXPECT_EQ(copies(), QStringList{QFileInfo(clientCopy()).fileName()});
}

TEST_F(RdpFileRoad, PasswordOfTheFileGoesThroughThePipeOnly)
{
    // Name and domain stand on separate lines here and are expected as one name, OFFICE\zhang,
    // both in the question and in the copy.
    const QString opened = fileAt("b.rdp",
                                  "full address:s:10.0.0.5:4000\r\nusername:s:zhang\r\ndomain:s:OFFICE\r\n"
                                  "password:s:from the file\r\n");
    answerConnect();

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("from the file"));
    const platform::ConnectQuestion& question = recording::recorder().connectQuestions[0];
    EXPECT_EQ(question.informativeText,
              QStringLiteral("这个文件要连接远程电脑 10.0.0.5:4000，用户名 OFFICE\\zhang。\n\n") + sharingSentences);
    // Without a label the question has no password field, as the file already holds the password.
    EXPECT_FALSE(question.passwordLabel);
    // The copy has no password line: the password travels through the pipe and is not written to
    // disk again.
    EXPECT_EQ(contentOf(copy()), QByteArray("full address:s:10.0.0.5\nserver port:i:4000\nusername:s:OFFICE\\zhang\n"));
    EXPECT_FALSE(recording::recorder().executions[0].environment.values().join('\n').contains("from the file"));
}

TEST_F(RdpFileRoad, TypedPasswordWithALineBreakGivesTheStartFailureNotice)
{
    // U+2028 is a line separator that holds no line feed byte in UTF-8. It is refused all the
    // same, because the hand-off to the client is made of lines.
    answerConnect(QStringLiteral("two\u2028lines"));

    expectEndedWithNotice(open(fileAt("c.rdp", "full address:s:10.0.0.5\nusername:s:someone\n")), startFailure);
}

TEST_F(RdpFileRoad, KeepsEverythingInThePlatformsSupportFolderAndNothingElseInTheHome)
{
    // Written straight into the home, as fileAt would make a folder there and the listing at the
    // end must show this file alone.
    const QString opened = home.path() + QStringLiteral("/a.rdp");
    writeContent(opened, "full address:s:127.0.0.1\nusername:s:someone\n");
    QTemporaryDir dataHome;
    const QString folder = dataHome.path() + QStringLiteral("/quenlark");
    recording::recorder().applicationSupportFolder = folder;
    answerConnect(QStringLiteral("typed"));

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("typed"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/last.rdp")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/freerdp/sdl-freerdp.json")).isFile());
    // The variable names the folder above freerdp, where the client looks for its settings file.
    EXPECT_EQ(recording::recorder().executions[0].environment.value(QStringLiteral("XDG_CONFIG_HOME")), folder);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("a.rdp")});
}

TEST_F(RdpFileRoad, DriveOptionFollowsWhenThereIsATransferFolder)
{
    recording::recorder().downloads = home.path() + QStringLiteral("/下载");
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(fileAt("d.rdp", "full address:s:10.0.0.5\nusername:s:someone\n")).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
    // Spells out the whole end of the hand-off, from the last fixed option on. The drive line
    // names the transfer folder inside the downloads folder, not the downloads folder itself.
    EXPECT_TRUE(recording::recorder().executions[0].pipeBytes.endsWith(
        QStringLiteral("\n/log-level:WARN\n/drive:本机传文件,%1/下载/远程电脑传文件\n").arg(home.path()).toUtf8()));
}

// Opening last.rdp itself, by any spelling: it is read in full before it is replaced.
struct SameFileCase {
    const char* name;
    // The first four are ways to reach last.rdp. The last is a client's copy from a start that is
    // over, which the clean-up would otherwise take.
    enum class Spelling { Exact, DotDot, Symlink, SymlinkedFolder, EndedStartsCopy } spelling;
};

class SameFileTest : public RdpFileRoad, public testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, KeepsTheFileAndStartsTheClientOnItsConnection)
{
    // Already in the form the launcher writes, so last.rdp must come out the same byte for byte.
    // The port 3390 shows that the value was read and not filled in.
    const QByteArray written = "full address:s:10.0.0.5\nserver port:i:3390\nusername:s:someone\n";
    writeContent(copy(), written);
    // A copy of a start that has ended: it would be removed, were it not the opened file.
    const QString endedCopy = copiesFolder() + QStringLiteral("/%1-0badc0de.rdp").arg(endedProcessId());
    writeContent(endedCopy, written);
    QString opened;
    switch (GetParam().spelling) {
    case SameFileCase::Spelling::Exact:
        opened = copy();
        break;
    case SameFileCase::Spelling::DotDot:
        // The system resolves the two dots through the freerdp folder, so that folder has to exist
        // or the path leads nowhere.
        opened = supportFolder() + QStringLiteral("/freerdp/../last.rdp");
        ASSERT_TRUE(QDir().mkpath(supportFolder() + QStringLiteral("/freerdp")));
        break;
    case SameFileCase::Spelling::Symlink:
        opened = home.path() + QStringLiteral("/shortcut.rdp");
        ASSERT_TRUE(QFile::link(copy(), opened));
        break;
    case SameFileCase::Spelling::SymlinkedFolder:
        ASSERT_TRUE(QFile::link(supportFolder(), home.path() + QStringLiteral("/support")));
        opened = home.path() + QStringLiteral("/support/last.rdp");
        break;
    case SameFileCase::Spelling::EndedStartsCopy:
        opened = endedCopy;
        break;
    }
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
    EXPECT_EQ(contentOf(copy()), written);
    EXPECT_EQ(modeOf(copy()), 0600u);
    // Read through the opened path, so a link must still lead to the content and the ended start's
    // copy must still be there.
    EXPECT_EQ(contentOf(opened), written);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SameFileTest,
                         testing::Values(SameFileCase{"SamePath", SameFileCase::Spelling::Exact},
                                         SameFileCase{"DotDot", SameFileCase::Spelling::DotDot},
                                         SameFileCase{"SymlinkToIt", SameFileCase::Spelling::Symlink},
                                         SameFileCase{"ThroughSymlinkedFolder",
                                                      SameFileCase::Spelling::SymlinkedFolder},
                                         SameFileCase{"CopyOfAnEndedStart", SameFileCase::Spelling::EndedStartsCopy}),
                         [](const testing::TestParamInfo<SameFileCase>& row) { return std::string(row.param.name); });

TEST_F(RdpFileRoad, OpenEventWithAFileThenALinkOpensTheFile)
{
    const QString opened = fileAt("e.rdp", "full address:s:10.0.0.5\nusername:s:someone\n");
    answerConnect(QStringLiteral("pw"));
    Delegate delegate;

    // Goes through the delegate, which gets both items in one event. Only the file may lead to a
    // question; the link is left alone.
    const RoadEnd end = recording::runRoad([&] {
        delegate.openUrls({{platform::OpenItem::Kind::File, opened},
                           {platform::OpenItem::Kind::Link, QStringLiteral("quenlark://connect?t=abc")}});
    });

    ASSERT_EQ(end.kind, RoadEnd::Kind::Replaced);
    expectClientStarted(QStringLiteral("pw"));
    EXPECT_EQ(contentOf(copy()), QByteArray("full address:s:10.0.0.5\nserver port:i:3389\nusername:s:someone\n"));
}

// ---- A copy for each start ---------------------------------------------------------------------

// The client reads its file only after two execs: a second file accepted meanwhile must not change
// what the first client reads.
TEST_F(RdpFileRoad, EachStartKeepsItsOwnCopyWhileAnotherFileIsAccepted)
{
    // The two differ in port and user name, so a mixed-up copy shows. Both are in the written form
    // already and can be compared as they are.
    const QByteArray first = "full address:s:127.0.0.1\nserver port:i:4001\nusername:s:first\n";
    const QByteArray second = "full address:s:127.0.0.1\nserver port:i:4002\nusername:s:second\n";
    answerConnect(QStringLiteral("pw"));
    ASSERT_EQ(open(fileAt("first.rdp", first)).kind, RoadEnd::Kind::Replaced);
    answerConnect(QStringLiteral("pw"));
    ASSERT_EQ(open(fileAt("second.rdp", second)).kind, RoadEnd::Kind::Replaced);

    // Checks the second start; the first is looked at through clientCopy(0), whose content must
    // not have changed.
    expectClientStarted(QStringLiteral("pw"), 2);
    EXPECT_NE(clientCopy(0), clientCopy(1));
    EXPECT_EQ(contentOf(clientCopy(0)), first);
    EXPECT_EQ(contentOf(clientCopy(1)), second);
    EXPECT_EQ(contentOf(copy()), second);
    // This process still runs, so its first start may still be reading: its copy stays.
    EXPECT_EQ(copies().size(), 2);
}

TEST_F(RdpFileRoad, CopiesOfEndedStartsGoAndEverythingElseStays)
{
    const qint64 ended = endedProcessId();
    const QByteArray connection = "full address:s:10.0.0.1\nserver port:i:3389\n";
    // Both names hold the id of an ended process and eight lower-case hex digits. The second adds
    // a dot and six characters after .rdp, the only ending that is also taken.
    const QStringList removed{QStringLiteral("%1-0000aaaa.rdp").arg(ended),
                              // What an interrupted write leaves.
                              QStringLiteral("%1-0000bbbb.rdp.Xq3z9k").arg(ended)};
    // The parent of this process runs, as another start's client would. The others only begin with the
    // id of an ended process, or are no regular files.
    const QStringList kept{QStringLiteral("%1-0000cccc.rdp").arg(::getppid()),
                           QStringLiteral("notes.txt"),
                           QStringLiteral("-0000dddd.rdp"),
                           QStringLiteral("x%1-0000eeee.rdp").arg(ended),
                           QStringLiteral("%1-notes.txt").arg(ended),
                           QStringLiteral("+%1-x").arg(ended),
                           QStringLiteral("0%1-0000abcd.rdp").arg(ended),
                           QStringLiteral("%1-0000ABCD.rdp").arg(ended),
                           QStringLiteral("%1-0000abcd.rdp.tmp").arg(ended),
                           QStringLiteral("%1-0000abcd.rdp.Xq3z9k.old").arg(ended)};
    // The kept names each miss the pattern by one detail. The forms with a leading 0 or a plus
    // sign would read as the ended id if only the number were compared; the others have upper-case
    // digits, an ending of three letters, or a second ending after the six characters.
    for (const QString& name : removed + kept)
        writeContent(copiesFolder() + QLatin1Char('/') + name, connection);
    // The name fits the pattern but belongs to a folder, and removing it would take the photo
    // inside along.
    const QString folderNamedLikeACopy = QStringLiteral("%1-0000ffff.rdp").arg(ended);
    writeContent(copiesFolder() + QLatin1Char('/') + folderNamedLikeACopy + QStringLiteral("/photo.jpg"), "jpeg");
    const QString elsewhere = fileAt("elsewhere.rdp", connection);
    const QString linkNamedLikeACopy = QStringLiteral("%1-00001111.rdp").arg(ended);
    // The link's name fits as well. Neither the link nor the file it points to may go.
    ASSERT_TRUE(QFile::link(elsewhere, copiesFolder() + QLatin1Char('/') + linkNamedLikeACopy));
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(fileAt("a.rdp", "full address:s:10.0.0.5\nusername:s:someone\n")).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
    QStringList expected =
        kept + QStringList{folderNamedLikeACopy, linkNamedLikeACopy, QFileInfo(clientCopy()).fileName()};
    // Both lists are sorted here, so the order in which the folder is listed does not matter.
    expected.sort();
    QStringList present = copies();
    present.sort();
    EXPECT_EQ(present, expected);
    EXPECT_EQ(contentOf(copiesFolder() + QLatin1Char('/') + folderNamedLikeACopy + QStringLiteral("/photo.jpg")),
              QByteArray("jpeg"));
    EXPECT_EQ(contentOf(elsewhere), connection);
}

// Whatever stands where the copies folder belongs is replaced by a folder of the launcher's own: through a
// link, the clean-up would reach the folder it names.
struct CopiesEntryCase {
    const char* name;
    // The two links would lead writing and cleaning elsewhere, a plain file blocks the folder, and
    // a FIFO would hang whoever opens it to read.
    enum class Kind { LinkToAFolder, DanglingLink, File, Fifo } kind;
};

class CopiesEntryTest : public RdpFileRoad, public testing::WithParamInterface<CopiesEntryCase> {};

TEST_P(CopiesEntryTest, IsReplacedByAFolderAndWhatItNamesStays)
{
    const qint64 ended = endedProcessId();
    const QString documents = home.path() + QStringLiteral("/文档");
    // The last name is one the clean-up would remove from the copies folder, so it is lost if the
    // clean-up follows the link into the documents.
    const QStringList documentFiles{QStringLiteral("2023-report.pdf"), QStringLiteral("2024-12 photos/a.jpg"),
                                    QStringLiteral("%1-0000aaaa.rdp").arg(ended)};
    for (const QString& name : documentFiles)
        writeContent(documents + QLatin1Char('/') + name, "the user's");
    // Only the folder above is made, which leaves the place of the copies folder free for the
    // entry under test.
    ASSERT_TRUE(QDir().mkpath(supportFolder()));
    switch (GetParam().kind) {
    case CopiesEntryCase::Kind::LinkToAFolder:
        ASSERT_TRUE(QFile::link(documents, copiesFolder()));
        break;
    case CopiesEntryCase::Kind::DanglingLink:
        // The target does not exist. Making a folder through the link would create it, which the
        // last check of this test would notice.
        ASSERT_TRUE(QFile::link(documents + QStringLiteral("/gone"), copiesFolder()));
        break;
    case CopiesEntryCase::Kind::File:
        writeContent(copiesFolder(), "not a folder");
        break;
    case CopiesEntryCase::Kind::Fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(copiesFolder()).constData(), 0600), 0);
        break;
    }
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(fileAt("a.rdp", "full address:s:10.0.0.5\nusername:s:someone\n")).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
    // Needed beside the path check further down, because absolutePath does not resolve links and
    // would be the same for a link to a folder.
    EXPECT_EQ(platform::entryKind(copiesFolder()), platform::EntryKind::Folder);
    EXPECT_EQ(copies(), QStringList{QFileInfo(clientCopy()).fileName()});
    EXPECT_EQ(QFileInfo(clientCopy()).absolutePath(), copiesFolder());
    for (const QString& name : documentFiles)
        EXPECT_EQ(contentOf(documents + QLatin1Char('/') + name), QByteArray("the user's")) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/gone")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CopiesEntryTest,
                         testing::Values(CopiesEntryCase{"LinkToAFolder", CopiesEntryCase::Kind::LinkToAFolder},
                                         CopiesEntryCase{"DanglingLink", CopiesEntryCase::Kind::DanglingLink},
                                         CopiesEntryCase{"File", CopiesEntryCase::Kind::File},
                                         CopiesEntryCase{"Fifo", CopiesEntryCase::Kind::Fifo}),
                         [](const testing::TestParamInfo<CopiesEntryCase>& row) {
                             return std::string(row.param.name);
                         });

// last.rdp is a record only: a start goes on without it, never without its own copy.
TEST_F(RdpFileRoad, LastRdpThatCannotBeWrittenStopsNothing)
{
    // A folder stands where last.rdp belongs, so the record cannot be written as a file.
    ASSERT_TRUE(QDir().mkpath(copy()));
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(fileAt("a.rdp", "full address:s:10.0.0.5\nusername:s:someone\n")).kind, RoadEnd::Kind::Replaced);

    // Checked by hand and not by expectClientStarted, which compares the client's copy with the
    // last.rdp that cannot exist here.
    ASSERT_EQ(recording::recorder().executions.size(), 1u);
    EXPECT_EQ(QFileInfo(clientCopy()).absolutePath(), copiesFolder());
    EXPECT_EQ(contentOf(clientCopy()), QByteArray("full address:s:10.0.0.5\nserver port:i:3389\nusername:s:someone\n"));
    EXPECT_TRUE(recording::recorder().alerts.empty());
}

TEST_F(RdpFileRoad, CopyThatCannotBeWrittenGivesTheStartFailureNotice)
{
    // A file where the support folder belongs: no copy can be made under it.
    writeContent(supportFolder(), "not a folder");
    answerConnect(QStringLiteral("pw"));

    // The failure comes after the question has been answered, as nothing is written before that.
    // What stands at the place of the support folder is not replaced, unlike an entry at the
    // copies folder.
    expectEndedWithNotice(open(fileAt("a.rdp", "full address:s:10.0.0.5\nusername:s:someone\n")), startFailure);
    EXPECT_EQ(contentOf(supportFolder()), QByteArray("not a folder"));
}

// ---- The account -----------------------------------------------------------------------------

// What the question names is the account every client logs in with: the copy holds it as one user
// name and no domain line, which FreeRDP 2 would ignore beside a name and FreeRDP 3 would prefer.
struct AccountCase {
    // The lines are added to a file that names only a server. Shown is the account in the question
    // and kept is the line in the copy; the two must name the same account.
    const char* name;
    QByteArray lines;
    const char* shown;
    QByteArray kept;
};

class AccountTest : public RdpFileRoad, public testing::WithParamInterface<AccountCase> {};

TEST_P(AccountTest, QuestionAndCopyNameTheSameAccount)
{
    // Only a password is typed, since each of these files names its user.
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(fileAt("account.rdp", "full address:s:10.0.0.5\n" + GetParam().lines)).kind,
              RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
    EXPECT_EQ(
        recording::recorder().connectQuestions[0].informativeText,
        QStringLiteral("这个文件要连接远程电脑 10.0.0.5:3389，用户名 %1。\n\n").arg(QString::fromUtf8(GetParam().shown))
            + sharingSentences + passwordRequest);
    EXPECT_EQ(contentOf(clientCopy()), "full address:s:10.0.0.5\nserver port:i:3389\n" + GetParam().kept);
}

// A domain inside the name, written with a backslash or an at sign, wins over the domain line,
// whichever comes first. Only a plain name takes the line's domain: alice and HIDDEN become
// HIDDEN\alice.
INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountTest,
    testing::Values(AccountCase{"DomainInTheNameOverADomainLine", "username:s:SHOWN\\alice\ndomain:s:HIDDEN\n",
                                "SHOWN\\alice", "username:s:SHOWN\\alice\n"},
                    AccountCase{"DomainLineBeforeADomainInTheName", "domain:s:HIDDEN\nusername:s:SHOWN\\alice\n",
                                "SHOWN\\alice", "username:s:SHOWN\\alice\n"},
                    AccountCase{"PrincipalNameOverADomainLine", "username:s:alice@shown.example\ndomain:s:HIDDEN\n",
                                "alice@shown.example", "username:s:alice@shown.example\n"},
                    AccountCase{"DomainLineWithAPlainName", "username:s:alice\ndomain:s:HIDDEN\n", "HIDDEN\\alice",
                                "username:s:HIDDEN\\alice\n"},
                    AccountCase{"PlainNameAlone", "username:s:alice\n", "alice", "username:s:alice\n"}),
    [](const testing::TestParamInfo<AccountCase>& row) { return std::string(row.param.name); });

// Shown after a typed name was refused; the file then has to be opened again, as the question is
// not repeated.
const char* const characterRule = "用户名只能由英文字母、数字和 . - _ : @ \\ 组成。请重新打开这个文件，再输入用户名。";
const char* const lengthRule = "用户名最多 199 个字符。请重新打开这个文件，再输入用户名。";
// These three stand at namespace scope because the cases below hold bare pointers into their data.
// The first is exactly as long as the rule allows, the second one character longer.
const QByteArray longest(199, 'u');
const QByteArray tooLong(200, 'u');
// Breaks both rules, at 202 characters with a space among them. Its case expects the notice about
// characters, so that rule is named first.
const QByteArray tooLongWithASpace = tooLong + " x";

// A file that names no account asks for one; left to each client, one would log in as the local
// account, another would fail and a third would never end.
struct TypedAccountCase {
    const char* name;
    QByteArray lines;
    const char* typed;
    const char* shown;  // what the question adds after the server
    const char* request;
    QByteArray kept;  // none: refused with the notice
    // Matters only where kept is empty. Most refused names break the character rule, so only a
    // case about length has to name another notice.
    const char* notice = characterRule;
};

class TypedAccountTest : public RdpFileRoad, public testing::WithParamInterface<TypedAccountCase> {};

TEST_P(TypedAccountTest, TheTypedNameIsTheAccountOfTheCopy)
{
    // A password is queued even for files that hold their own, which lets the test show which of
    // the two is used.
    answerConnect(QStringLiteral("pw"), QString::fromUtf8(GetParam().typed));

    const RoadEnd end = open(fileAt("no account.rdp", "full address:s:10.0.0.5\n" + GetParam().lines));

    const recording::Recorder& r = recording::recorder();
    ASSERT_EQ(r.connectQuestions.size(), 1u);
    EXPECT_EQ(r.connectQuestions[0].informativeText,
              QStringLiteral("这个文件要连接远程电脑 10.0.0.5:3389%1。\n\n").arg(QString::fromUtf8(GetParam().shown))
                  + sharingSentences + QStringLiteral("\n\n") + QString::fromUtf8(GetParam().request));
    EXPECT_EQ(r.connectQuestions[0].userNameLabel, QStringLiteral("用户名"));
    const bool fileHoldsThePassword = GetParam().lines.contains("password:s:");
    // The password field appears exactly when the file has no password, while the user name is
    // asked for in every case.
    EXPECT_EQ(r.connectQuestions[0].passwordLabel.has_value(), !fileHoldsThePassword);
    if (GetParam().kept.isEmpty()) {
        expectEndedWithNotice(end, QString::fromUtf8(GetParam().notice));
        // The name is judged before anything is written, so a refusal leaves neither a record nor
        // a copy.
        EXPECT_FALSE(QFileInfo::exists(copy()));
        EXPECT_EQ(copies(), QStringList());
        return;
    }
    ASSERT_EQ(end.kind, RoadEnd::Kind::Replaced);
    // The password in the file wins over the "pw" that was queued as typed.
    expectClientStarted(fileHoldsThePassword ? QStringLiteral("of the file") : QStringLiteral("pw"));
    EXPECT_EQ(contentOf(clientCopy()), "full address:s:10.0.0.5\nserver port:i:3389\n" + GetParam().kept);
}

const char* const bothRequest = "输入登录这台远程电脑的用户名和密码后点「连接」。";

// A plain typed name joins the file's domain, so alice becomes OFFICE\alice, while HOME\alice
// keeps its own. The option is refused for its slash and comma, and an empty name is refused with
// the same notice about characters.
INSTANTIATE_TEST_SUITE_P(
    Accounts, TypedAccountTest,
    testing::Values(TypedAccountCase{"Plain", "", "alice", "", bothRequest, "username:s:alice\n"},
                    TypedAccountCase{"IntoTheFilesDomain", "domain:s:OFFICE\n", "alice", "，域 OFFICE", bothRequest,
                                     "username:s:OFFICE\\alice\n"},
                    TypedAccountCase{"OwnDomainOverTheFilesDomain", "domain:s:OFFICE\n", "HOME\\alice", "，域 OFFICE",
                                     bothRequest, "username:s:HOME\\alice\n"},
                    TypedAccountCase{"PasswordInTheFile", "password:s:of the file\n", "alice", "",
                                     "输入登录这台远程电脑的用户名后点「连接」。", "username:s:alice\n"},
                    TypedAccountCase{"AnOptionAsTheName", "", "/drive:all,/", "", bothRequest, ""},
                    TypedAccountCase{"SpaceInTheName", "", "alice smith", "", bothRequest, ""},
                    TypedAccountCase{"NoName", "password:s:of the file\n", "", "",
                                     "输入登录这台远程电脑的用户名后点「连接」。", ""},
                    // Every character the rule takes is taken, the colon among them, up to its length.
                    TypedAccountCase{"EveryCharacterOfTheRule", "", "a.b-c_d:e@f\\G9", "", bothRequest,
                                     "username:s:a.b-c_d:e@f\\G9\n"},
                    TypedAccountCase{"Longest", "", longest.constData(), "", bothRequest,
                                     "username:s:" + longest + "\n"},
                    TypedAccountCase{"TooLong", "", tooLong.constData(), "", bothRequest, "", lengthRule},
                    TypedAccountCase{"TooLongAndASpace", "", tooLongWithASpace.constData(), "", bothRequest, ""}),
    [](const testing::TestParamInfo<TypedAccountCase>& row) { return std::string(row.param.name); });

}  // namespace
