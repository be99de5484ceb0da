// The client's settings file is the user's as much as the launcher's: whatever stands at its path
// (a FIFO, a link to a device or to another file, a file the user wrote) never holds up or ends the
// start, is never written through, and what stood there before a rewrite stays beside it.
#include "launch/launch.h"
#include "tests/support/launch_road_fixture.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using recording::RoadEnd;

// The settled form: members sorted by name, four spaces of indent, a line feed at the end. Tests
// compare bytes, because a file with the same members in another layout is still rewritten.
const QByteArray twoMembersOnly = "{\n"
                                  "    \"SDL_ConnectionDialog\": false,\n"
                                  "    \"UseLocalMouseScrollDirection\": true\n"
                                  "}\n";

class SettingsFileRoad : public LaunchRoad {
protected:
    // Makes the client's folder beforehand, so that a test can put something at the settings path
    // before the first start.
    void SetUp() override
    {
        LaunchRoad::SetUp();
        ASSERT_TRUE(QDir().mkpath(supportFolder() + QStringLiteral("/freerdp")));
    }

    QString keptFile() const { return settingsFile() + QStringLiteral(".old"); }

    // Whatever stands at the settings path, the client must still be started, so this check is
    // part of every test here.
    void startClient()
    {
        const RoadEnd end = recording::runRoad([] { execWithArgs({QStringLiteral("/v:127.0.0.1:3389")}); });
        ASSERT_EQ(end.kind, RoadEnd::Kind::Replaced);
    }

    // The settings path now holds a file of its own (no link, FIFO or device) with these bytes.
    void expectOwnFile(const QByteArray& bytes)
    {
        EXPECT_EQ(platform::entryKind(settingsFile()), platform::EntryKind::RegularFile);
        EXPECT_EQ(contentOf(settingsFile()), bytes);
    }

    // The target need not exist or be readable; a symbolic link only stores the path.
    void link(const QString& target) { ASSERT_EQ(::symlink(QFile::encodeName(target), path()), 0); }
    QByteArray path() const { return QFile::encodeName(settingsFile()); }
};

TEST_F(SettingsFileRoad, FifoIsNotWaitedOnAndIsKeptAside)
{
    // Nothing ever writes to this FIFO, so a launcher that opened it in the usual way to read
    // would wait forever.
    ASSERT_EQ(::mkfifo(path(), 0600), 0);

    startClient();

    expectOwnFile(twoMembersOnly);
    struct stat status {};
    // lstat looks at the entry without opening it, so the check itself can't wait on the FIFO.
    ASSERT_EQ(::lstat(QFile::encodeName(keptFile()), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(SettingsFileRoad, LinkToADeviceIsNotReadAndIsKeptAside)
{
    // Reading through this link would never reach an end of file.
    link(QStringLiteral("/dev/zero"));

    startClient();

    expectOwnFile(twoMembersOnly);
    EXPECT_EQ(QFileInfo(keptFile()).symLinkTarget(), QStringLiteral("/dev/zero"));
}

TEST_F(SettingsFileRoad, LinkToTheUsersOtherFileIsReplacedNotWrittenThrough)
{
    const QString notes = home.path() + QStringLiteral("/notes.txt");
    // Not JSON, so the launcher has to write new settings. Writing to the path as it stands would
    // follow the link and destroy these notes.
    writeContent(notes, "remember the milk\n");
    link(notes);

    startClient();

    EXPECT_EQ(contentOf(notes), QByteArray("remember the milk\n"));
    expectOwnFile(twoMembersOnly);
    EXPECT_EQ(QFileInfo(keptFile()).symLinkTarget(), notes);
}

TEST_F(SettingsFileRoad, LinkToSettingsKeptElsewhereGivesTheirMembersToAFileOfItsOwn)
{
    const QString elsewhere = home.path() + QStringLiteral("/dotfiles/sdl-freerdp.json");
    const QByteArray settings = R"({"SDL_Fullscreen": true})";
    writeContent(elsewhere, settings);
    link(elsewhere);

    startClient();

    EXPECT_EQ(contentOf(elsewhere), settings);
    // The user's member is merged in and sorted between the two others. The result is a separate
    // file, while the linked one keeps its bytes.
    expectOwnFile("{\n"
                  "    \"SDL_ConnectionDialog\": false,\n"
                  "    \"SDL_Fullscreen\": true,\n"
                  "    \"UseLocalMouseScrollDirection\": true\n"
                  "}\n");
    EXPECT_EQ(QFileInfo(keptFile()).symLinkTarget(), elsewhere);
}

TEST_F(SettingsFileRoad, LinkToSettingsAlreadyInTheLaunchersFormStaysALink)
{
    const QString elsewhere = home.path() + QStringLiteral("/dotfiles/sdl-freerdp.json");
    // The linked bytes already equal the settled form, so there is nothing to rewrite, and neither
    // the link nor its target is touched.
    writeContent(elsewhere, twoMembersOnly);
    link(elsewhere);

    startClient();

    EXPECT_EQ(QFileInfo(settingsFile()).symLinkTarget(), elsewhere);
    EXPECT_EQ(contentOf(elsewhere), twoMembersOnly);
    EXPECT_EQ(platform::entryKind(keptFile()), platform::EntryKind::Missing);
}

TEST_F(SettingsFileRoad, FileTooLargeToBeTheClientsIsKeptAside)
{
    // Valid JSON of a little over 2 MiB, so its size alone keeps it from being merged: the Padding
    // member is missing from the new file.
    const QByteArray large = "{\"Padding\": \"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}";
    writeContent(settingsFile(), large);

    startClient();

    expectOwnFile(twoMembersOnly);
    EXPECT_EQ(contentOf(keptFile()), large);
}

TEST_F(SettingsFileRoad, NoFileOrTheLaunchersOwnLeavesNothingAside)
{
    startClient();
    expectOwnFile(twoMembersOnly);

    // Starts a fresh record, so the second start is judged by itself. It finds the file the first
    // one wrote and must leave it alone.
    recording::reset();
    startClient();

    expectOwnFile(twoMembersOnly);
    EXPECT_EQ(platform::entryKind(keptFile()), platform::EntryKind::Missing);
}

TEST_F(SettingsFileRoad, AFolderAsideThatCannotBeReplacedLeavesTheFileAsItIs)
{
    // Twenty digits don't survive a rewrite: the number would come back rounded, as the
    // TwentyDigitInteger case below shows. The original bytes would then be lost without a copy.
    const QByteArray lossy = R"({"Big": 12345678901234567890})";
    writeContent(settingsFile(), lossy);
    // A folder that isn't empty can't be replaced by renaming a file onto it. With no place for
    // the old bytes, the launcher gives up the rewrite and still starts the client.
    ASSERT_TRUE(QDir().mkpath(keptFile() + QStringLiteral("/something")));

    startClient();

    EXPECT_EQ(contentOf(settingsFile()), lossy);
}

struct RewriteCase {
    const char* name;
    // Used twice: as the file found at the start and as the content expected in the .old file
    // afterwards.
    QByteArray bytes;
    QByteArray rewritten;  // what the merge writes in its place
};

class RewrittenSettingsFile : public SettingsFileRoad, public testing::WithParamInterface<RewriteCase> {};

TEST_P(RewrittenSettingsFile, OldBytesStayBesideTheNewFileAndTheNextStartChangesNothing)
{
    writeContent(settingsFile(), GetParam().bytes);

    startClient();

    // Both halves count: the new file holds the merged form, and the .old file holds the user's
    // exact bytes, spacing and number format included.
    expectOwnFile(GetParam().rewritten);
    EXPECT_EQ(contentOf(keptFile()), GetParam().bytes);

    // The next start finds the settled form, so the user's bytes are never put aside twice.
    recording::reset();
    startClient();

    expectOwnFile(GetParam().rewritten);
    EXPECT_EQ(contentOf(keptFile()), GetParam().bytes);
}

// Readable files keep their members: 2.50 becomes 2.5, the dialog is forced to false, and a
// twenty-digit number loses its last digits. Files that can't be read faithfully give only the
// launcher's two members. That covers broken JSON or UTF-8, an array at the top, nesting 2000
// deep, 1e-400, which is too small for a double, and a name that starts with a byte order mark.
// Several of these hold a scroll setting of false, and the true in the result shows that nothing
// was taken from them.
INSTANTIATE_TEST_SUITE_P(
    Files, RewrittenSettingsFile,
    testing::Values(
        RewriteCase{"MembersOfTheUsersOwn", R"({"Zoom":2.50,"SDL_ConnectionDialog":true})",
                    "{\n"
                    "    \"SDL_ConnectionDialog\": false,\n"
                    "    \"UseLocalMouseScrollDirection\": true,\n"
                    "    \"Zoom\": 2.5\n"
                    "}\n"},
        RewriteCase{"TwoMembersCompact", R"({"SDL_ConnectionDialog":false,"UseLocalMouseScrollDirection":true})",
                    twoMembersOnly},
        RewriteCase{"NumberBelowADouble", R"({"Scale": 1e-400, "UseLocalMouseScrollDirection": false})",
                    twoMembersOnly},
        RewriteCase{"TwentyDigitInteger", R"({"Id": 12345678901234567890})",
                    "{\n"
                    "    \"Id\": 12345678901234567000,\n"
                    "    \"SDL_ConnectionDialog\": false,\n"
                    "    \"UseLocalMouseScrollDirection\": true\n"
                    "}\n"},
        RewriteCase{"NameTheReaderChanges", "{\"\xef\xbb\xbfUa\": 1}", twoMembersOnly},
        RewriteCase{"NestedTooDeep", "{\"a\": " + QByteArray(2000, '[') + QByteArray(2000, ']') + "}", twoMembersOnly},
        RewriteCase{"InvalidJson", "{\"UseLocalMouseScrollDirection\": false,", twoMembersOnly},
        RewriteCase{"InvalidUtf8", "{\"Name\": \"\xff\"}", twoMembersOnly},
        RewriteCase{"TopLevelArray", "[{\"UseLocalMouseScrollDirection\": false}]", twoMembersOnly}),
    [](const testing::TestParamInfo<RewriteCase>& row) { return std::string(row.param.name); });

}  // namespace
