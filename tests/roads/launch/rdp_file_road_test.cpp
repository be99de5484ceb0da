#include "app/delegate.h"
#include "launch/launch.h"
#include "tests/roads/launch/launch_road_fixture.h"
#include "tests/support/fixed_options.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using recording::RoadEnd;

const QByteArray rdpContent = "full address:s:127.0.0.1:3389\nusername:s:someone\n";

ino_t inodeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_ino;
}

class RdpFileRoad : public LaunchRoad {
protected:
    QString copy() const { return supportFolder() + QStringLiteral("/last.rdp"); }

    RoadEnd open(const QString& path)
    {
        return recording::runRoad([&] { openRdpFile(path); });
    }

    // The client's lines: the copy, then the fixed options for the recorder's screen and Downloads.
    QByteArray expectedPipeBytes() const
    {
        QByteArray bytes = QFile::encodeName(copy()) + '\n';
        for (const QString& option : fixedOptionsOnTheRecordersScreen)
            bytes += option.toUtf8() + '\n';
        if (const std::optional<QString>& downloads = recording::recorder().downloads)
            bytes += (QStringLiteral("/drive:本机传文件,") + *downloads + QStringLiteral("/远程电脑传文件\n")).toUtf8();
        return bytes;
    }

    void expectClientStartedOnTheCopy()
    {
        const recording::Recorder& r = recording::recorder();
        ASSERT_EQ(r.executions.size(), 1u);
        EXPECT_EQ(r.executions[0].pipeBytes, expectedPipeBytes());
        EXPECT_TRUE(r.executions[0].pipeEndOfFile);
        EXPECT_TRUE(r.alerts.empty());
    }
};

TEST_F(RdpFileRoad, CopiesTheFileToLastRdpAndStartsTheClientOnTheCopy)
{
    const QString opened = home.path() + QStringLiteral("/文档/办公室.rdp");
    writeContent(opened, rdpContent);

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStartedOnTheCopy();
    EXPECT_EQ(contentOf(copy()), rdpContent);
    EXPECT_EQ(contentOf(opened), rdpContent);
    EXPECT_NE(inodeOf(opened), inodeOf(copy()));
    EXPECT_FALSE(recording::recorder().executions[0].pipeBytes.contains(QFile::encodeName(opened)));
}

TEST_F(RdpFileRoad, DriveOptionFollowsWhenThereIsATransferFolder)
{
    const QString opened = home.path() + QStringLiteral("/a.rdp");
    writeContent(opened, rdpContent);
    recording::recorder().downloads = home.path() + QStringLiteral("/下载");

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStartedOnTheCopy();
    EXPECT_TRUE(recording::recorder().executions[0].pipeBytes.endsWith(
        QStringLiteral("\n/log-level:WARN\n/drive:本机传文件,%1/下载/远程电脑传文件\n").arg(home.path()).toUtf8()));
}

TEST_F(RdpFileRoad, ReplacesAnEarlierCopy)
{
    writeContent(copy(), "an earlier connection\n");
    const QString opened = home.path() + QStringLiteral("/b.rdp");
    writeContent(opened, rdpContent);

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStartedOnTheCopy();
    EXPECT_EQ(contentOf(copy()), rdpContent);
}

TEST_F(RdpFileRoad, MissingFileStillStartsTheClientOnTheCopyPath)
{
    writeContent(copy(), "an earlier connection\n");

    ASSERT_EQ(open(home.path() + QStringLiteral("/gone.rdp")).kind, RoadEnd::Kind::Replaced);

    expectClientStartedOnTheCopy();
    EXPECT_FALSE(QFileInfo::exists(copy()));
}

// Other spellings of last.rdp itself: removing the copy first would destroy the only file.
struct SameFileCase {
    const char* name;
    enum class Spelling { Exact, DotDot, Symlink, SymlinkedFolder } spelling;
};

class SameFileTest : public RdpFileRoad, public testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, LeavesLastRdpInPlaceAndStartsTheClientOnIt)
{
    writeContent(copy(), rdpContent);
    const ino_t inode = inodeOf(copy());
    QString opened;
    switch (GetParam().spelling) {
    case SameFileCase::Spelling::Exact:
        opened = copy();
        break;
    case SameFileCase::Spelling::DotDot:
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
    }

    ASSERT_EQ(open(opened).kind, RoadEnd::Kind::Replaced);

    expectClientStartedOnTheCopy();
    EXPECT_EQ(contentOf(copy()), rdpContent);
    EXPECT_EQ(inodeOf(copy()), inode);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SameFileTest,
    testing::Values(SameFileCase{"SamePath", SameFileCase::Spelling::Exact},
                    SameFileCase{"DotDot", SameFileCase::Spelling::DotDot},
                    SameFileCase{"SymlinkToIt", SameFileCase::Spelling::Symlink},
                    SameFileCase{"ThroughSymlinkedFolder", SameFileCase::Spelling::SymlinkedFolder}),
    [](const testing::TestParamInfo<SameFileCase>& info) { return std::string(info.param.name); });

TEST_F(RdpFileRoad, OpenEventWithAFileThenALinkOpensTheFile)
{
    const QString opened = home.path() + QStringLiteral("/c.rdp");
    writeContent(opened, rdpContent);
    Delegate delegate;

    const RoadEnd end = recording::runRoad([&] {
        delegate.openUrls({{platform::OpenItem::Kind::File, opened},
                           {platform::OpenItem::Kind::Link, QStringLiteral("quenlark://connect?t=abc")}});
    });

    ASSERT_EQ(end.kind, RoadEnd::Kind::Replaced);
    expectClientStartedOnTheCopy();
    EXPECT_EQ(contentOf(copy()), rdpContent);
}

}  // namespace
