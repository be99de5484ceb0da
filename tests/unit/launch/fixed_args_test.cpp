/*
 * Checks how the fixed FreeRDP options are assembled, from the screen's proportions and scale, the
 * certificate fingerprints and the transfer folder. The pure functions are fed values directly,
 * while fixedArgs() takes its screen and Downloads folder from the shared platform recorder, so
 * tests that call it reset the recorder first. Expected lists are mostly built by editing one
 * twelve-option baseline: the size comes first, the certificate option ninth when no scale option
 * is inserted, and the drive last. The folder tests work on a real temporary directory and check
 * what is left on disk as well as the options returned.
 */
#include "launch/fixed_args.h"
#include "launch/launch.h"
#include "tests/support/fixed_options.h"
#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <limits>

namespace {

// Last path component expected under Downloads. It must match the launcher's own name exactly,
// because the folder tests build their expected paths from it.
const QString transferFolderName = QStringLiteral("远程电脑传文件");

// ---- Window height -------------------------------------------------------------------------

struct HeightCase {
    const char* name;
    platform::ScreenSize screen;
    // Expected height for a width of 1280: half the height is 640 * screen height / screen width,
    // truncated, then doubled. For 1366x768 that is 359.8, then 359, then 718.
    int height;
};

class WindowHeightTest : public testing::TestWithParam<HeightCase> {};

TEST_P(WindowHeightTest, IsTheLargestEvenNumberWithinTheScreenProportions)
{
    EXPECT_EQ(windowHeightFor(GetParam().screen), GetParam().height);
    // The recorder is shared between tests, so it is reset before the screen is set. fixedArgs()
    // then has to find this screen through the platform and reach the same height as the direct
    // call above.
    recording::reset();
    recording::recorder().screen = GetParam().screen;
    EXPECT_EQ(fixedArgs().front(), QStringLiteral("/size:1280x%1").arg(GetParam().height));
}

// Rows without a positive width expect 800, the height a 1440x900 screen gives, since the ratio
// cannot be formed. In the last row the quotient exceeds even a double, and the result must stop
// at the largest even int, 2147483646. The lambda turns each name into a test name, so names must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowHeightTest,
    testing::Values(HeightCase{"Screen640x400", {640, 400}, 800},
                    // 831.32 halved is 415.66, truncated to 415, doubled.
                    HeightCase{"Screen756x491", {756, 491}, 830}, HeightCase{"Screen960x540", {960, 540}, 720},
                    HeightCase{"Screen800x600", {800, 600}, 960}, HeightCase{"Screen1366x768", {1366, 768}, 718},
                    HeightCase{"Screen1440x900", {1440, 900}, 800}, HeightCase{"NoScreen", {0, 0}, 800},
                    HeightCase{"NoScreenWithHeight", {0, 900}, 800}, HeightCase{"NegativeWidth", {-1440, 900}, 800},
                    // Far beyond any screen: saturates instead of overflowing.
                    HeightCase{"AbsurdProportions", {1e-300, 1e300}, 2 * (std::numeric_limits<int>::max() / 2)}),
    [](const testing::TestParamInfo<HeightCase>& row) { return std::string(row.param.name); });

// ---- The option list -----------------------------------------------------------------------

// A 1440x900 screen gives the recorder's 1280x800 window: the road tests' literal list.
const QStringList& twelveOptionsFor800 = fixedOptionsOnTheRecordersScreen;

TEST(FixedArgsFor, GivesTheTwelveOptionsInOrderWithoutAFolder)
{
    // std::nullopt stands for no transfer folder: the list must simply lack a drive option, not
    // carry one with an empty path.
    EXPECT_EQ(fixedArgsFor({1440, 900}, std::nullopt), twelveOptionsFor800);
}

TEST(FixedArgsFor, PutsTheDriveLastWithTheFolderPathAsIs)
{
    // The %1 and %2 are place markers to QString::arg, so a path passed through a further arg()
    // call would come out changed. Spaces and Chinese characters must also arrive unquoted and
    // unescaped.
    const QString folder = QStringLiteral("/home/李雷/下载/远程电脑传文件 %1 %2");
    QStringList expected = twelveOptionsFor800;
    expected.append(QStringLiteral("/drive:本机传文件,") + folder);
    EXPECT_EQ(fixedArgsFor({1440, 900}, folder), expected);
}

// ---- Scaled screens -------------------------------------------------------------------------

// The remote desktop in the device pixels of the client's window, drawn at the screen's scale; the other
// options, and the drive, stay where they were.
struct ScaleCase {
    const char* name;
    platform::ScreenSize screen;
    const char* size;
    // Empty when no scale option may appear at all, as opposed to one that says 100.
    std::optional<const char*> desktopScale;
};

class ScaledScreenTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaledScreenTest, SizesTheRemoteDesktopInDevicePixels)
{
    const QString folder = QStringLiteral("/home/u/下载/远程电脑传文件");
    QStringList expected = twelveOptionsFor800;
    expected[0] = QString::fromLatin1(GetParam().size);
    // A scale option goes in second place and pushes the later ones back by one, so a scaled list
    // with a folder has fourteen entries and an unscaled one thirteen.
    if (GetParam().desktopScale)
        expected.insert(1, QString::fromLatin1(*GetParam().desktopScale));
    expected.append(QStringLiteral("/drive:本机传文件,") + folder);
    EXPECT_EQ(fixedArgsFor(GetParam().screen, folder), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ScaledScreenTest,
    testing::Values(
        ScaleCase{"Unscaled", {1440, 900, 1}, "/size:1280x800", std::nullopt},
        ScaleCase{"Double", {1440, 900, 2}, "/size:2560x1600", "/scale-desktop:200"},
        ScaleCase{"OneAndAHalf", {1440, 900, 1.5}, "/size:1920x1200", "/scale-desktop:150"},
        // 830 x 1.25 is 1037.5: the nearest even number of pixels.
        ScaleCase{"OddPixelsRoundedToEven", {756, 491, 1.25}, "/size:1600x1038", "/scale-desktop:125"},
        ScaleCase{"NoScreenAtDouble", {0, 0, 2}, "/size:2560x1600", "/scale-desktop:200"},
        // No scale FreeRDP can draw at: as if unscaled.
        ScaleCase{"BelowOne", {1440, 900, 0.5}, "/size:1280x800", std::nullopt},
        ScaleCase{"Zero", {1440, 900, 0}, "/size:1280x800", std::nullopt},
        ScaleCase{"Negative", {1440, 900, -2}, "/size:1280x800", std::nullopt},
        ScaleCase{"AboveFive", {1440, 900, 6}, "/size:1280x800", std::nullopt},
        ScaleCase{"NotANumber", {1440, 900, std::numeric_limits<double>::quiet_NaN()}, "/size:1280x800", std::nullopt},
        ScaleCase{"Infinite", {1440, 900, std::numeric_limits<double>::infinity()}, "/size:1280x800", std::nullopt}),
    [](const testing::TestParamInfo<ScaleCase>& row) { return std::string(row.param.name); });

// ---- Which certificates the client accepts -------------------------------------------------------

const QString pinned =
    QStringLiteral("0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff");
const QString successor =
    QStringLiteral("ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89");

struct CertificateCase {
    const char* name;
    // Order matters, as the option repeats the fingerprints in the order given here.
    QStringList fingerprints;
    QString option;
};

class CertificateOptionTest : public testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateOptionTest, TakesThePlaceOfTheNinthOptionOnly)
{
    EXPECT_EQ(certificateOption(GetParam().fingerprints), GetParam().option);
    QStringList expected = twelveOptionsFor800;
    // Index 8 is the ninth option. The rest of the baseline stays untouched, so a fingerprint that
    // shifted or altered another option would fail the comparison.
    expected[8] = GetParam().option;
    EXPECT_EQ(fixedArgsFor({1440, 900}, std::nullopt, GetParam().fingerprints), expected);
    // After a reset the recorder has the 1440x900 screen and offers no drive, which is why the
    // same twelve options are expected through the platform as from the direct call.
    recording::reset();
    EXPECT_EQ(fixedArgs(GetParam().fingerprints), expected);
}

// With no fingerprint the option is the accept-any form, so an empty list is not the same as
// refusing everything. In the last row "ab" comes before "0f", so a list that had been sorted
// would fail.
INSTANTIATE_TEST_SUITE_P(
    Pins, CertificateOptionTest,
    testing::Values(CertificateCase{"NoneAcceptsAny", {}, QStringLiteral("/cert:ignore")},
                    // "deny": a certificate that does not match is refused, never asked about.
                    CertificateCase{"One", {pinned}, QStringLiteral("/cert:deny,fingerprint:sha256:") + pinned},
                    CertificateCase{"TwoInTheirOrder",
                                    {successor, pinned},
                                    QStringLiteral("/cert:deny,fingerprint:sha256:") + successor
                                        + QStringLiteral(",fingerprint:sha256:") + pinned}),
    [](const testing::TestParamInfo<CertificateCase>& row) { return std::string(row.param.name); });

TEST(FixedArgsFor, PinnedListKeepsTheDriveLast)
{
    const QString folder = QStringLiteral("/home/u/下载/远程电脑传文件");
    const QStringList arguments = fixedArgsFor({1440, 900}, folder, {pinned});
    // Fatal on purpose: with a shorter list, reading index 8 below would go out of range.
    ASSERT_EQ(arguments.size(), 13);
    EXPECT_EQ(arguments[8], QStringLiteral("/cert:deny,fingerprint:sha256:") + pinned);
    EXPECT_EQ(arguments.last(), QStringLiteral("/drive:本机传文件,") + folder);
}

// ---- Names a drive option can carry ----------------------------------------------------------

struct NameCase {
    const char* name;
    QString path;
    bool usable;
};

class DriveNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DriveNameTest, RefusesCommasAndEveryNewlineCharacter)
{
    // The drive option separates its name from its path with a comma, so a comma inside the path
    // would be ambiguous.
    EXPECT_EQ(canNameDrive(GetParam().path), GetParam().usable);
}

// Refused characters stand in the middle, at the end (LineSeparator) and at the very start
// (ParagraphSeparator), so the whole path has to be searched. Only the ASCII comma counts; the
// full-width one passes, as do tabs and semicolons.
INSTANTIATE_TEST_SUITE_P(
    Paths, DriveNameTest,
    testing::Values(NameCase{"Plain", QStringLiteral("/home/u/Downloads/x"), true},
                    NameCase{"ChineseAndSpaces", QStringLiteral("/home/u/下 载/远程电脑传文件"), true},
                    NameCase{"Tab", QStringLiteral("/home/u/a\tb"), true},
                    NameCase{"Semicolon", QStringLiteral("/home/u/a;b"), true},
                    NameCase{"Comma", QStringLiteral("/home/u/a,b"), false},
                    NameCase{"FullWidthCommaIsNotAComma", QStringLiteral("/home/u/a，b"), true},
                    NameCase{"LineFeed", QStringLiteral("/home/u/a\nb"), false},
                    NameCase{"VerticalTab", QStringLiteral("/home/u/a\vb"), false},
                    NameCase{"FormFeed", QStringLiteral("/home/u/a\fb"), false},
                    NameCase{"CarriageReturn", QStringLiteral("/home/u/a\rb"), false},
                    NameCase{"NextLine", QStringLiteral("/home/u/a") + QChar(0x0085) + QStringLiteral("b"), false},
                    NameCase{"LineSeparator", QStringLiteral("/home/u/a") + QChar(0x2028), false},
                    NameCase{"ParagraphSeparator", QChar(0x2029) + QStringLiteral("/home/u"), false}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

// ---- Transfer folder on a real file system ---------------------------------------------------

class TransferFolder : public testing::Test {
protected:
    void SetUp() override
    {
        recording::reset();
        // A fatal failure here skips the test body, which would otherwise build its paths on a
        // directory that does not exist.
        ASSERT_TRUE(root.isValid());
    }

    // Joins without normalising, so a trailing slash in the argument survives; the trailing slash
    // test depends on that.
    QString at(const QString& relative) const { return root.path() + QLatin1Char('/') + relative; }

    // fixedArgs() as the launcher calls it, with this Downloads folder.
    QStringList fixedArgsWithDownloads(const std::optional<QString>& downloads)
    {
        // Only the Downloads folder changes; the screen stays as SetUp's reset left it, hence the
        // plain counts of twelve without a drive and thirteen with one.
        recording::recorder().downloads = downloads;
        return fixedArgs();
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own directory,
    // removed with its contents when the fixture is destroyed.
    QTemporaryDir root;
};

TEST_F(TransferFolder, AbsentFolderIsCreatedAndOffered)
{
    const QString downloads = at(QStringLiteral("下载"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString folder = downloads + QLatin1Char('/') + transferFolderName;

    const QStringList arguments = fixedArgsWithDownloads(downloads);

    ASSERT_EQ(arguments.size(), 13);
    EXPECT_EQ(arguments.last(), QStringLiteral("/drive:本机传文件,") + folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(folder).isAbsolute());
}

TEST_F(TransferFolder, MissingDownloadsFolderIsCreatedWithIt)
{
    const QString downloads = at(QStringLiteral("not/yet/Downloads"));
    // Neither Downloads nor its two parents exist yet, so the whole chain must be created, not
    // just the last folder.
    EXPECT_EQ(transferFolderIn(downloads), downloads + QLatin1Char('/') + transferFolderName);
    EXPECT_TRUE(QFileInfo(downloads + QLatin1Char('/') + transferFolderName).isDir());
}

TEST_F(TransferFolder, ExistingFolderIsOfferedWithItsContents)
{
    const QString folder = at(QStringLiteral("Downloads/") + transferFolderName);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile kept(folder + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    // Closing flushes the text to disk, so the second QFile below reads what is really stored
    // there.
    kept.close();

    EXPECT_EQ(transferFolderIn(at(QStringLiteral("Downloads"))), folder);
    QFile reread(folder + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), QByteArray("kept"));
}

TEST_F(TransferFolder, TrailingSlashOfDownloadsGivesOneSeparator)
{
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("Downloads"))));
    // The argument ends in a slash, and the result must not contain a double one.
    EXPECT_EQ(transferFolderIn(at(QStringLiteral("Downloads/"))),
              at(QStringLiteral("Downloads/") + transferFolderName));
}

TEST_F(TransferFolder, RegularFileInItsPlaceIsLeftAloneAndNotOffered)
{
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("Downloads"))));
    const QString file = at(QStringLiteral("Downloads/") + transferFolderName);
    QFile regular(file);
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.write("user data");
    regular.close();

    const QStringList arguments = fixedArgsWithDownloads(at(QStringLiteral("Downloads")));

    // The name is taken by a file, so the drive is dropped while the other twelve options remain:
    // a failed folder does not stop the launch. The rereading below shows the user's file was
    // neither replaced nor emptied.
    EXPECT_EQ(arguments.size(), 12);
    EXPECT_FALSE(arguments.last().startsWith(QLatin1String("/drive:")));
    EXPECT_TRUE(QFileInfo(file).isFile());
    QFile reread(file);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), QByteArray("user data"));
}

TEST_F(TransferFolder, NoDownloadsFolderGivesTwelveOptions)
{
    EXPECT_EQ(fixedArgsWithDownloads(std::nullopt).size(), 12);
}

TEST_F(TransferFolder, FolderThatCannotBeCreatedIsNotOffered)
{
    // A regular file where a parent folder should be stops the creation even for root.
    QFile blocker(at(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString downloads = at(QStringLiteral("blocker/Downloads"));

    EXPECT_EQ(fixedArgsWithDownloads(downloads).size(), 12);
    // The obstacle must still be a file: creation may fail, but must not clear its way by removing
    // what is there.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("blocker"))).isFile());
}

struct OddDownloadsCase {
    const char* name;
    QString downloadsName;
};

// TransferFolder already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class OddlyNamedDownloads : public TransferFolder, public testing::WithParamInterface<OddDownloadsCase> {};

TEST_P(OddlyNamedDownloads, FolderIsCreatedButNotOffered)
{
    const QString downloads = at(GetParam().downloadsName);
    ASSERT_TRUE(QDir().mkpath(downloads));

    const QStringList arguments = fixedArgsWithDownloads(downloads);

    EXPECT_EQ(arguments.size(), 12);
    // The folder exists although no drive is offered: an unusable path costs the option, not the
    // folder. The refused character sits in the parent's name, so the full path has to be checked,
    // not only the last component.
    EXPECT_TRUE(QFileInfo(downloads + QLatin1Char('/') + transferFolderName).isDir());
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddlyNamedDownloads,
    testing::Values(OddDownloadsCase{"Comma", QStringLiteral("Down,loads")},
                    OddDownloadsCase{"LineFeed", QStringLiteral("Down\nloads")},
                    OddDownloadsCase{"CarriageReturn", QStringLiteral("Down\rloads")},
                    OddDownloadsCase{"LineSeparator",
                                     QStringLiteral("Down") + QChar(0x2028) + QStringLiteral("loads")}),
    [](const testing::TestParamInfo<OddDownloadsCase>& row) { return std::string(row.param.name); });

}  // namespace
