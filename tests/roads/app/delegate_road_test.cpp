/*
 * Runs a Delegate through launch and open events against a recording platform, then checks what
 * was recorded: addresses opened, alerts shown, programs executed. The fixture clears the recorder
 * and gives HOME a fresh temporary folder before each test. Code that may leave the process runs
 * inside recording::runRoad, which hands its end back as a RoadEnd the test can examine. Plain
 * starts go through launchAndWait, which lets the delayed fallback run; tests of open events call
 * openUrls directly.
 */
#include "app/delegate.h"
#include "tests/support/recording_platform.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using recording::RoadEnd;

const QString linkNotice = QStringLiteral("连接链接不正确，请回网站重新点「连接」。");
const QString websiteNotice = QStringLiteral("请在网站「我的电脑」里点「连接」。");

class DelegateRoad : public testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is shared by the whole process, so tasks, answers or alerts of an earlier
        // test would otherwise count in this one.
        recording::reset();
        // A fatal failure in SetUp skips the test body, so no test runs without its own folder.
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
    }

    // Launch finished, then the fallback task runs as the main queue would one second later.
    RoadEnd launchAndWait(Delegate& delegate)
    {
        delegate.launchFinished();
        EXPECT_EQ(recording::recorder().delayedTasks.size(), 1u);
        // The ASSERT_ macros need a function returning void, so the count above is only an EXPECT
        // and does not stop here; front() on an empty container would be undefined behaviour.
        if (!recording::recorder().delayedTasks.empty()) {
            EXPECT_EQ(recording::recorder().delayedTasks.front().first, 1000);
        }
        return recording::runRoad([] { recording::runDelayedTasks(); });
    }

    // GoogleTest builds a new fixture for each test, and the folder is removed when this member is
    // destroyed.
    QTemporaryDir home;
};

struct PlainStartCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    std::optional<QJsonValue> web;  // none: key absent
    bool opensWebsite;
};

// WithParamInterface adds only the parameter. TestWithParam would bring a second testing::Test
// base beside the one from DelegateRoad.
class PlainStartTest : public DelegateRoad, public testing::WithParamInterface<PlainStartCase> {};

TEST_P(PlainStartTest, OpensTheWebsiteOrTellsWhereTheLinksAre)
{
    // Without a value the dictionary is still present but lacks the key; a missing dictionary has
    // its own test below.
    if (GetParam().web)
        recording::recorder().infoDictionary.insert(QStringLiteral("QuenlarkWeb"), *GetParam().web);
    Delegate delegate;
    const RoadEnd end = launchAndWait(delegate);
    const recording::Recorder& r = recording::recorder();
    ASSERT_EQ(end.kind, RoadEnd::Kind::Exited);
    if (GetParam().opensWebsite) {
        EXPECT_EQ(end.status, 0);
        ASSERT_EQ(r.openedUrls.size(), 1u);
        EXPECT_EQ(r.openedUrls[0], GetParam().web->toString());
        EXPECT_TRUE(r.alerts.empty());
    } else {
        EXPECT_EQ(end.status, 1);
        EXPECT_TRUE(r.openedUrls.empty());
        ASSERT_EQ(r.alerts.size(), 1u);
        EXPECT_EQ(r.alerts[0].informativeText, websiteNotice);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, PlainStartTest,
    testing::Values(PlainStartCase{"Https", QJsonValue(QStringLiteral("https://www.example.com/")), true},
                    PlainStartCase{"Http", QJsonValue(QStringLiteral("http://www.example.com/")), true},
                    PlainStartCase{"Ftp", QJsonValue(QStringLiteral("ftp://www.example.com/")), false},
                    PlainStartCase{"BareHostName", QJsonValue(QStringLiteral("www.example.com")), false},
                    PlainStartCase{"Number", QJsonValue(42), false}, PlainStartCase{"Absent", std::nullopt, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DelegateRoad, NoInformationDictionaryGivesTheNotice)
{
    recording::recorder().infoDictionaryPresent = false;
    Delegate delegate;
    const RoadEnd end = launchAndWait(delegate);
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
}

// The address is a usable one, so only the handled flag can keep the fallback quiet. It is set
// after launchFinished has queued the task, which shows that the task reads the flag when it runs,
// not when it is queued.
TEST_F(DelegateRoad, FallbackDoesNothingOnceAnOpenRequestArrived)
{
    recording::recorder().infoDictionary.insert(QStringLiteral("QuenlarkWeb"),
                                                QStringLiteral("https://www.example.com/"));
    Delegate delegate;
    delegate.launchFinished();
    delegate.setHandled(true);
    const RoadEnd end = recording::runRoad([] { recording::runDelayedTasks(); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Returned);
    EXPECT_TRUE(recording::recorder().openedUrls.empty());
    EXPECT_TRUE(recording::recorder().alerts.empty());
}

// How the road ends is ignored here. A road may leave the process, so a flag set only after it
// would stay false.
TEST_F(DelegateRoad, OpenEventMarksHandledFirst)
{
    Delegate delegate;
    EXPECT_FALSE(delegate.handled());
    recording::runRoad([&] {
        delegate.openUrls({{platform::OpenItem::Kind::Link, QStringLiteral("quenlark://elsewhere")}});
    });
    EXPECT_TRUE(delegate.handled());
}

TEST_F(DelegateRoad, EmptyOpenEventIsABadLink)
{
    Delegate delegate;
    const RoadEnd end = recording::runRoad([&] { delegate.openUrls({}); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
    ASSERT_EQ(recording::recorder().alerts.size(), 1u);
    EXPECT_EQ(recording::recorder().alerts[0].informativeText, linkNotice);
}

TEST_F(DelegateRoad, OnlyTheFirstItemIsUsed)
{
    // A bad link first: the file after it is never opened.
    const QString rdpFile = home.filePath(QStringLiteral("work.rdp"));
    writeContent(rdpFile, "full address:s:127.0.0.1\nusername:s:someone\n");
    // An answer is ready although no question is expected: if the file were opened after all, the
    // road could run on and show up in the executions or as last.rdp.
    recording::recorder().connectAnswers.push_back(
        {platform::ConnectAnswer::Choice::Connect, QStringLiteral("pw"), QString()});
    Delegate delegate;
    const RoadEnd end = recording::runRoad([&] {
        delegate.openUrls({{platform::OpenItem::Kind::Link, QStringLiteral("quenlark://connect?t=short")},
                           {platform::OpenItem::Kind::File, rdpFile}});
    });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    ASSERT_EQ(recording::recorder().alerts.size(), 1u);
    EXPECT_EQ(recording::recorder().alerts[0].informativeText, linkNotice);
    EXPECT_TRUE(recording::recorder().executions.empty());
    EXPECT_FALSE(QFile::exists(platform::applicationSupportFolder() + QStringLiteral("/last.rdp")));
}

// The same two items in the opposite order: now the bad link is the one ignored, so no alert
// appears and the road ends by starting the client.
TEST_F(DelegateRoad, FileFirstTakesTheFileRoad)
{
    const QString rdpFile = home.filePath(QStringLiteral("work.rdp"));
    writeContent(rdpFile, "full address:s:127.0.0.1\nusername:s:someone\n");
    recording::recorder().connectAnswers.push_back(
        {platform::ConnectAnswer::Choice::Connect, QStringLiteral("pw"), QString()});
    Delegate delegate;
    const RoadEnd end = recording::runRoad([&] {
        delegate.openUrls({{platform::OpenItem::Kind::File, rdpFile},
                           {platform::OpenItem::Kind::Link, QStringLiteral("quenlark://connect?t=short")}});
    });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Replaced);
    ASSERT_EQ(recording::recorder().executions.size(), 1u);
    EXPECT_TRUE(recording::recorder().alerts.empty());
    // The client starts on its own copy of the file in the launcher's folder.
    EXPECT_TRUE(recording::recorder().executions[0].pipeBytes.startsWith(
        QFile::encodeName(platform::applicationSupportFolder() + QStringLiteral("/copies/"))));
}

}  // namespace
