/*
 * Checks the notices shown to the user and the reading of text settings from the bundle's
 * information dictionary. Each test prepares the shared recorder, calls the product code, then
 * reads back what the recorder noted. Code that may end the process runs inside runRoad, which
 * turns that ending into a value the test can compare.
 */
#include "notice/bundle_configuration.h"
#include "notice/notice.h"
#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

using recording::RoadEnd;

class NoticeRoad : public testing::Test {
protected:
    // The recorder is one object for the whole process, so alerts or queued answers of an earlier
    // test would show up in the next one without this.
    void SetUp() override { recording::reset(); }
};

TEST_F(NoticeRoad, AlertAndQuitShowsTheStandardNotice)
{
    const RoadEnd end = recording::runRoad([] { alertAndQuit(QStringLiteral("<b>文字</b>")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
    const recording::Recorder& r = recording::recorder();
    EXPECT_TRUE(r.applicationCreated);
    // ASSERT rather than EXPECT: the lines below index alerts[0], which must not be reached when
    // the list is empty.
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
    EXPECT_EQ(r.alerts[0].informativeText, QStringLiteral("<b>文字</b>"));
    EXPECT_TRUE(r.alerts[0].buttons.isEmpty());
    EXPECT_TRUE(r.alerts[0].activatedBefore);
}

// However the one button's alert is closed, the process ends with status 1.
TEST_F(NoticeRoad, AlertAndQuitEndsAlsoWhenNoOneCouldAnswer)
{
    // An answer without a button index. With the queue left empty the recorder would answer 0, the
    // first button, and this case would not be exercised.
    recording::recorder().alertAnswers = {platform::AlertAnswer{std::nullopt}};
    const RoadEnd end = recording::runRoad([] { alertAndQuit(QStringLiteral("x")); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
}

TEST_F(NoticeRoad, AskUserComesToTheFrontAndGivesTheAnswerBack)
{
    // Index 1 is the second button. The recorder's fallback is 0, so a 1 coming back shows that
    // the queued answer was passed on.
    recording::recorder().alertAnswers = {platform::AlertAnswer{1}};
    platform::AlertAnswer answer;
    const RoadEnd end = recording::runRoad([&] {
        answer = askUser(QStringLiteral("问题"), {QStringLiteral("是"), QStringLiteral("否")});
    });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Returned);
    EXPECT_EQ(answer, platform::AlertAnswer{1});
    const recording::Recorder& r = recording::recorder();
    EXPECT_TRUE(r.applicationCreated);
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
    EXPECT_EQ(r.alerts[0].informativeText, QStringLiteral("问题"));
    EXPECT_EQ(r.alerts[0].buttons, (QStringList{QStringLiteral("是"), QStringLiteral("否")}));
    EXPECT_TRUE(r.alerts[0].activatedBefore);
}

TEST_F(NoticeRoad, PlistValueGivesStringsOnly)
{
    QJsonObject& info = recording::recorder().infoDictionary;
    info.insert(QStringLiteral("Text"), QStringLiteral("https://x/"));
    info.insert(QStringLiteral("Empty"), QStringLiteral(""));
    info.insert(QStringLiteral("Number"), 3);
    info.insert(QStringLiteral("Flag"), true);
    info.insert(QStringLiteral("Null"), QJsonValue::Null);
    info.insert(QStringLiteral("List"), QJsonArray{QStringLiteral("https://x/")});
    EXPECT_EQ(plistValue(QStringLiteral("Text")), QStringLiteral("https://x/"));
    EXPECT_EQ(plistValue(QStringLiteral("Empty")), QStringLiteral(""));
    // The first four keys are present with a value that is no string, the last was not inserted;
    // both kinds must give no value.
    for (const char* key : {"Number", "Flag", "Null", "List", "Missing"})
        EXPECT_EQ(plistValue(QString::fromLatin1(key)), std::nullopt) << key;
}

}  // namespace
