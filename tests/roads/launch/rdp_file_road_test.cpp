/*
 * Runs the opening of a remote-desktop file from start to end and checks what reached the user,
 * the disk and the client. Each test puts files in place, queues an answer in the shared recorder
 * when the question is to be accepted, and runs the road through recording::runRoad. The recorder
 * then holds the alerts, questions and executions, and the RoadEnd tells whether the process
 * exited or was replaced by the client. Answers and folders have to be set in the recorder before
 * the road runs, because the road uses them on its way.
 */
#include "app/delegate.h"
#include "launch/launch.h"
#include "tests/roads/launch/launch_road_fixture.h"
#include "tests/support/fixed_options.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <future>

namespace {

using platform::ConnectAnswer;
using recording::RoadEnd;

// The expected texts are spelled out here in full, so a changed wording in the launcher fails
// these tests.
const QString unusableFile = QStringLiteral("这个文件不是可用的远程连接文件。");
const QString sharingSentences = QStringLiteral(
    "连接后，这台电脑的「远程电脑传文件」文件夹和剪贴板会共享给这台远程电脑。只打开信得过的人发来的连接文件。");
// Follows sharingSentences only when the file brings no password; the blank line at its start lets
// the two be joined directly.
const QString passwordRequest = QStringLiteral("\n\n输入这台远程电脑的密码后点「连接」。");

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
// What remains of hostileFile: address and port on lines of their own, then the user name, all
// with plain LF. No other line of the input may reach the copy.
const QByteArray keptOfHostileFile = "full address:s:127.0.0.1\nserver port:i:4001\nusername:s:someone\n";

// Returns the permission bits without the file type. A failed stat gives 0, which can't equal the
// 0600 the tests expect, so a missing file fails the check too.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

class RdpFileRoad : public LaunchRoad {
protected:
    QString copy() const { return supportFolder() + QStringLiteral("/last.rdp"); }

    // Runs the road to its end and returns how it ended: Replaced when the client took over the
    // process, Exited with a status otherwise.
    RoadEnd open(const QString& path)
    {
        return recording::runRoad([&] { openRdpFile(path); });
    }

    // The folder name is not ASCII, so every path made here also tests the file name encoding.
    QString fileAt(const char* name, const QByteArray& bytes)
    {
        const QString path = home.path() + QStringLiteral("/文档/") + QString::fromUtf8(name);
        writeContent(path, bytes);
        return path;
    }

    // Must be called before the road runs. A road that finds no queued answer sees the question
    // declined, which the test of the declined question relies on. The empty default serves files
    // that carry their own password.
    static void answerConnect(const QString& typed = {})
    {
        recording::recorder().connectAnswers.push_back({ConnectAnswer::Choice::Connect, typed});
    }

    // The client's lines: the copy, the password when there is one, then the fixed options.
    QByteArray expectedPipeBytes(const QString& password) const
    {
        // The client is pointed at the copy, never at the file the user opened.
        QByteArray bytes = QFile::encodeName(copy()) + '\n';
        // An empty password leaves the whole line out instead of sending a bare "/p:".
        if (!password.isEmpty())
            bytes += "/p:" + password.toUtf8() + '\n';
        for (const QString& option : fixedOptionsOnTheRecordersScreen)
            bytes += option.toUtf8() + '\n';
        // The drive line comes last and only with a downloads folder: for "/h/下载" it reads
        // "/drive:本机传文件,/h/下载/远程电脑传文件".
        if (const std::optional<QString>& downloads = recording::recorder().downloads)
            bytes += (QStringLiteral("/drive:本机传文件,") + *downloads + QStringLiteral("/远程电脑传文件\n")).toUtf8();
        return bytes;
    }

    // Checks one complete successful start: one execution, one question, no notice. The sizes are
    // asserted before an element is read.
    void expectClientStarted(const QString& password)
    {
        const recording::Recorder& r = recording::recorder();
        ASSERT_EQ(r.executions.size(), 1u);
        EXPECT_EQ(r.executions[0].pipeBytes, expectedPipeBytes(password));
        // The reader of the pipe must see its end, otherwise it would go on waiting for more
        // options.
        EXPECT_TRUE(r.executions[0].pipeEndOfFile);
        EXPECT_TRUE(r.alerts.empty());
        ASSERT_EQ(r.connectQuestions.size(), 1u);
    }
};

// ---- Files that name no usable connection ----------------------------------------------------

struct UnusableCase {
    // Becomes the last part of the test's name, so it has to be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    enum class Kind { Fifo, DeviceZero, Folder, OverSize, NoServer, BadUser, Missing, Utf16WithoutMark } kind;
};

class UnusableFileTest : public RdpFileRoad, public testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableFileTest, GivesOneNoticeAndStartsNothing)
{
    // An earlier copy is put in place first, so the last check can show that a refused file leaves
    // it untouched.
    writeContent(copy(), "full address:s:10.0.0.1\nserver port:i:3389\n");
    QString path = home.path() + QStringLiteral("/opened.rdp");
    switch (GetParam().kind) {
    case UnusableCase::Kind::Fifo:
        // No writer ever opens it: a reader that waits would hang here.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case UnusableCase::Kind::DeviceZero:
        // Reading this device never reaches an end, so a road that reads until end of file would
        // not come back.
        path = QStringLiteral("/dev/zero");
        break;
    case UnusableCase::Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case UnusableCase::Kind::OverSize:
        // The first line is a usable address, so size alone is the reason to refuse: 24 + 262144 =
        // 262168 bytes, 24 over the limit.
        writeContent(path, "full address:s:10.0.0.5\n" + QByteArray(256 * 1024, '\n'));
        break;
    case UnusableCase::Kind::NoServer:
        // The last line has the shape of a client option. It must not count as a server address.
        writeContent(path, "username:s:someone\ndrivestoredirect:s:*\n/v:10.0.0.5\n");
        break;
    case UnusableCase::Kind::BadUser:
        // The address is fine, but the space in the user name makes the whole file unusable; the
        // road does not connect without the name.
        writeContent(path, "full address:s:10.0.0.5\nusername:s:some one\n");
        break;
    case UnusableCase::Kind::Missing:
        break;
    case UnusableCase::Kind::Utf16WithoutMark:
        // The length is given because the text holds zero bytes: 17 characters of two bytes each
        // make 34. Without it the array would end after the first "f".
        writeContent(path, QByteArray("f\0u\0l\0l\0 \0a\0d\0d\0r\0e\0s\0s\0:\0s\0:\0h\0\n\0", 34));
        break;
    }

    // The road runs on another thread so that a hang shows up as a failed wait after ten seconds.
    auto road = std::async(std::launch::async, [&] { return open(path); });
    ASSERT_EQ(road.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the road hangs";
    const RoadEnd end = road.get();

    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
    const recording::Recorder& r = recording::recorder();
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
    EXPECT_EQ(r.alerts[0].informativeText, unusableFile);
    EXPECT_TRUE(r.alerts[0].buttons.isEmpty());
    EXPECT_TRUE(r.connectQuestions.empty());
    EXPECT_TRUE(r.executions.empty());
    // The copy is compared byte for byte, because a refusal must come before anything is written
    // to it.
    EXPECT_EQ(contentOf(copy()), QByteArray("full address:s:10.0.0.1\nserver port:i:3389\n"));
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
                         [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

TEST_F(RdpFileRoad, FileOfExactlyTheLimitIsRead)
{
    // 24 bytes of address line plus 262120 line feeds make exactly 262144, so the limit itself is
    // still allowed and the empty lines do no harm.
    const QByteArray head = "full address:s:10.0.0.5\n";
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(fileAt("big.rdp", head + QByteArray(256 * 1024 - head.size(), '\n'))).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
}

// ---- The question --------------------------------------------------------------------------

TEST_F(RdpFileRoad, DeclinedQuestionEndsWithStatusZeroAndStartsNothing)
{
    writeContent(copy(), "full address:s:10.0.0.1\nserver port:i:3389\n");
    const QString opened = fileAt("a.rdp", "full address:s:10.0.0.5\n");

    // No answer was queued, so the question comes back declined.
    const RoadEnd end = open(opened);

    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    // Declining is the user's choice and ends with 0; a refused file or a failed start ends with
    // 1.
    EXPECT_EQ(end.status, 0);
    const recording::Recorder& r = recording::recorder();
    ASSERT_EQ(r.connectQuestions.size(), 1u);
    const platform::ConnectQuestion& question = r.connectQuestions[0];
    EXPECT_EQ(question.messageText, QStringLiteral("远程电脑"));
    // The file names no port, so the question shows 3389. It names no user either, so that part of
    // the sentence is left out.
    EXPECT_EQ(question.informativeText,
              QStringLiteral("这个文件要连接远程电脑 10.0.0.5:3389。\n\n") + sharingSentences + passwordRequest);
    EXPECT_EQ(question.connectButton, QStringLiteral("连接"));
    EXPECT_EQ(question.declineButton, QStringLiteral("取消"));
    EXPECT_EQ(question.passwordLabel, QStringLiteral("密码"));
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_TRUE(r.executions.empty());
    EXPECT_EQ(contentOf(copy()), QByteArray("full address:s:10.0.0.1\nserver port:i:3389\n"));
}

// ---- Connecting ----------------------------------------------------------------------------

TEST_F(RdpFileRoad, HostileFileReachesTheClientAsItsConnectionOnly)
{
    const QString opened = fileAt("办公室 1.rdp", hostileFile);
    writeContent(copy(), "an earlier copy\n");
    // These are Qt's flags, one hex digit each for owner, user, group and others, so the old copy
    // becomes readable and writable for all. The road has to end with 0600 in spite of that.
    ASSERT_TRUE(QFile::setPermissions(copy(), QFileDevice::Permissions(0x6666)));
    // A "%1" in the password would be replaced if the text went through QString::arg after it was
    // put in; comma and spaces must also arrive unchanged.
    answerConnect(QStringLiteral("typed, with %1 and 空格"));
    // With no umask, the 0600 checked below can't be a side effect of the environment. The old
    // value is put back right after the road, since it belongs to the whole process.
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
    EXPECT_EQ(contentOf(opened), hostileFile);
    EXPECT_FALSE(r.executions[0].pipeBytes.contains(QFile::encodeName(opened)));
    // Only last.rdp stands in the folder: no temporary file is left behind.
    EXPECT_EQ(QDir(supportFolder()).entryList(QDir::Files), QStringList{QStringLiteral("last.rdp")});
}

TEST_F(RdpFileRoad, PasswordOfTheFileGoesThroughThePipeOnly)
{
    const QString opened = fileAt("b.rdp",
                                  "full address:s:10.0.0.5:4000\r\nusername:s:zhang\r\ndomain:s:OFFICE\r\n"
                                  "password:s:from the file\r\n");
    answerConnect();

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("from the file"));
    const platform::ConnectQuestion& question = recording::recorder().connectQuestions[0];
    EXPECT_EQ(question.informativeText,
              QStringLiteral("这个文件要连接远程电脑 10.0.0.5:4000，用户名 OFFICE\\zhang。\n\n") + sharingSentences);
    // With a password in the file there is no label for a password field, and the text above has
    // no request to type one.
    EXPECT_FALSE(question.passwordLabel);
    // The password line is missing from the copy: the secret must not stay on disk in the support
    // folder.
    EXPECT_EQ(contentOf(copy()),
              QByteArray("full address:s:10.0.0.5\nserver port:i:4000\nusername:s:zhang\ndomain:s:OFFICE\n"));
    EXPECT_FALSE(recording::recorder().executions[0].environment.values().join('\n').contains("from the file"));
}

TEST_F(RdpFileRoad, TypedPasswordWithALineBreakGivesTheStartFailureNotice)
{
    // U+2028 is Unicode's line separator. Options are handed over one to a line, so a password
    // that holds any line break is turned away, not only one with a line feed.
    answerConnect(QStringLiteral("two\u2028lines"));

    const RoadEnd end = open(fileAt("c.rdp", "full address:s:10.0.0.5\n"));

    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
    ASSERT_EQ(recording::recorder().alerts.size(), 1u);
    EXPECT_EQ(recording::recorder().alerts[0].informativeText, QStringLiteral("无法启动远程桌面组件。"));
    EXPECT_TRUE(recording::recorder().executions.empty());
}

TEST_F(RdpFileRoad, KeepsEverythingInThePlatformsSupportFolderAndNothingElseInTheHome)
{
    // Placed directly in the home folder, so that it is the single entry the last check allows
    // there.
    const QString opened = home.path() + QStringLiteral("/a.rdp");
    writeContent(opened, "full address:s:127.0.0.1\nusername:s:someone\n");
    QTemporaryDir dataHome;
    const QString folder = dataHome.path() + QStringLiteral("/quenlark");
    // Has to be set before the road runs, so that the copy and the settings file both go below
    // this folder instead of the home.
    recording::recorder().applicationSupportFolder = folder;
    answerConnect(QStringLiteral("typed"));

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("typed"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/last.rdp")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/freerdp/sdl-freerdp.json")).isFile());
    // The client finds freerdp/sdl-freerdp.json below XDG_CONFIG_HOME, so this variable must name
    // the folder the launcher wrote to.
    EXPECT_EQ(recording::recorder().executions[0].environment.value(QStringLiteral("XDG_CONFIG_HOME")), folder);
    // Hidden entries are listed too, so a stray dot folder in the home would also fail the test.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("a.rdp")});
}

TEST_F(RdpFileRoad, DriveOptionFollowsWhenThereIsATransferFolder)
{
    recording::recorder().downloads = home.path() + QStringLiteral("/下载");
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(fileAt("d.rdp", "full address:s:10.0.0.5\n")).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
    // Spelled out without expectedPipeBytes, so the position after the last fixed option is
    // checked on its own.
    EXPECT_TRUE(recording::recorder().executions[0].pipeBytes.endsWith(
        QStringLiteral("\n/log-level:WARN\n/drive:本机传文件,%1/下载/远程电脑传文件\n").arg(home.path()).toUtf8()));
}

// Opening last.rdp itself, by any spelling: it is read in full before it is replaced.
struct SameFileCase {
    const char* name;
    enum class Spelling { Exact, DotDot, Symlink, SymlinkedFolder } spelling;
};

class SameFileTest : public RdpFileRoad, public testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, KeepsLastRdpAndStartsTheClientOnIt)
{
    const QByteArray written = "full address:s:10.0.0.5\nserver port:i:3390\nusername:s:someone\n";
    // Already in the form the road writes, so reading and writing it again must give the same
    // bytes. If the copy were emptied before it was read, the address would be lost.
    writeContent(copy(), written);
    QString opened;
    switch (GetParam().spelling) {
    case SameFileCase::Spelling::Exact:
        opened = copy();
        break;
    case SameFileCase::Spelling::DotDot:
        opened = supportFolder() + QStringLiteral("/freerdp/../last.rdp");
        // The folder has to exist, because the system resolves ".." only through a real directory.
        ASSERT_TRUE(QDir().mkpath(supportFolder() + QStringLiteral("/freerdp")));
        break;
    case SameFileCase::Spelling::Symlink:
        opened = home.path() + QStringLiteral("/shortcut.rdp");
        ASSERT_TRUE(QFile::link(copy(), opened));
        break;
    case SameFileCase::Spelling::SymlinkedFolder:
        // Here the folder is the link and last.rdp is an ordinary file in it, so looking at the
        // last part of the path alone would not show that both are the same file.
        ASSERT_TRUE(QFile::link(supportFolder(), home.path() + QStringLiteral("/support")));
        opened = home.path() + QStringLiteral("/support/last.rdp");
        break;
    }
    answerConnect(QStringLiteral("pw"));

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStarted(QStringLiteral("pw"));
    EXPECT_EQ(contentOf(copy()), written);
    EXPECT_EQ(modeOf(copy()), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SameFileTest,
                         testing::Values(SameFileCase{"SamePath", SameFileCase::Spelling::Exact},
                                         SameFileCase{"DotDot", SameFileCase::Spelling::DotDot},
                                         SameFileCase{"SymlinkToIt", SameFileCase::Spelling::Symlink},
                                         SameFileCase{"ThroughSymlinkedFolder",
                                                      SameFileCase::Spelling::SymlinkedFolder}),
                         [](const testing::TestParamInfo<SameFileCase>& info) { return std::string(info.param.name); });

TEST_F(RdpFileRoad, OpenEventWithAFileThenALinkOpensTheFile)
{
    const QString opened = fileAt("e.rdp", "full address:s:10.0.0.5\n");
    answerConnect(QStringLiteral("pw"));
    Delegate delegate;

    const RoadEnd end = recording::runRoad([&] {
        // Both items arrive in one event. The file is taken and the link starts nothing, so there
        // is one question and one execution.
        delegate.openUrls({{platform::OpenItem::Kind::File, opened},
                           {platform::OpenItem::Kind::Link, QStringLiteral("quenlark://connect?t=abc")}});
    });

    ASSERT_EQ(end.kind, RoadEnd::Kind::Replaced);
    expectClientStarted(QStringLiteral("pw"));
    EXPECT_EQ(contentOf(copy()), QByteArray("full address:s:10.0.0.5\nserver port:i:3389\n"));
}

}  // namespace
