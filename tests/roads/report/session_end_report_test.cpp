#include "report/report.h"
#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

namespace {

using recording::RoadEnd;

class SessionEndReport : public testing::Test {
protected:
    void SetUp() override
    {
        recording::reset();
        recording::recorder().now = 1700000100.5;
        qunsetenv("QUENLARK_START");
        qunsetenv("QUENLARK_START_SUSPENDED");
    }
    void TearDown() override
    {
        qunsetenv("QUENLARK_START");
        qunsetenv("QUENLARK_START_SUSPENDED");
    }
};

TEST_F(SessionEndReport, SilentCodesReturnWithoutTheApplication)
{
    for (const char* code : {"0", "2", "11", "145", "abc", ""}) {
        // SetUp runs once for the whole loop, so each code needs a fresh recorder. This also drops
        // the fixed time, which these codes are expected not to need.
        recording::reset();
        const RoadEnd end = recording::runRoad([code] { reportSessionEnd(code); });
        EXPECT_EQ(end.kind, RoadEnd::Kind::Returned) << code;
        EXPECT_FALSE(recording::recorder().applicationCreated) << code;
        EXPECT_TRUE(recording::recorder().alerts.empty()) << code;
    }
}

TEST_F(SessionEndReport, NoticeCodesShowOneNoticeAsARegularApplication)
{
    const RoadEnd end = recording::runRoad([] { reportSessionEnd("135"); });
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
    const recording::Recorder& r = recording::recorder();
    EXPECT_TRUE(r.regularActivationPolicy);
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
    EXPECT_EQ(r.alerts[0].informativeText,
              QStringLiteral("登录失败次数太多，账号被暂时锁住了。\n\n请 30 分钟后再试，或联系客服。"));
}

struct StartCase {
    const char* name;
    // No value leaves the variable unset, which is a different case from setting it to an empty
    // text.
    std::optional<QByteArray> start;
    bool broke;  // the connection-broke notice rather than the not-reachable one
};

class LongSessionRoad : public SessionEndReport, public testing::WithParamInterface<StartCase> {};

TEST_P(LongSessionRoad, ChoosesBetweenTheTwoConnectionNotices)
{
    if (GetParam().start)
        qputenv("QUENLARK_START", *GetParam().start);
    const RoadEnd end = recording::runRoad([] { reportSessionEnd("141"); });
    EXPECT_EQ(end.status, 1);
    ASSERT_EQ(recording::recorder().alerts.size(), 1u);
    const QString text = recording::recorder().alerts[0].informativeText;
    // Both beginnings are checked, so a third text would fail too: it matches neither, while each
    // case requires one of them.
    EXPECT_EQ(text.startsWith(QStringLiteral("和远程电脑的连接断了")), GetParam().broke) << text.toStdString();
    EXPECT_EQ(text.startsWith(QStringLiteral("连不上远程电脑。")), !GetParam().broke) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Starts, LongSessionRoad,
                         testing::Values(StartCase{"ThirtyOneSecondsAgo", QByteArray("1700000069"), true},
                                         StartCase{"ThirtySecondsAgo", QByteArray("1700000070.5"), false},
                                         StartCase{"JustNow", QByteArray("1700000100"), false},
                                         StartCase{"NotSet", std::nullopt, false},
                                         StartCase{"Empty", QByteArray(""), true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SessionEndReport, ALostConnectionAfterASleepSaysSoInsteadOfBlamingTheNetwork)
{
    const struct {
        const char* code;
        double suspendedNow;
        const char* startsWith;
    } cases[] = {{"131", 740.0, "这台电脑刚才睡眠了"},
                 {"147", 740.0, "这台电脑刚才睡眠了"},
                 {"131", 620.5, "和远程电脑的连接断了"},
                 {"1", 740.0, "远程电脑那边结束了这次连接"}};
    for (const auto& [code, suspendedNow, startsWith] : cases) {
        SCOPED_TRACE(testing::Message() << code << " at " << suspendedNow);
        recording::reset();
        recording::recorder().now = 1700000100.5;
        recording::recorder().suspended = suspendedNow;
        qputenv("QUENLARK_START", "1700000000");
        qputenv("QUENLARK_START_SUSPENDED", "620.000");
        const RoadEnd end = recording::runRoad([exitCode = code] { reportSessionEnd(exitCode); });
        EXPECT_EQ(end.status, 1);
        ASSERT_EQ(recording::recorder().alerts.size(), 1u);
        const QString text = recording::recorder().alerts[0].informativeText;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(startsWith))) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("代理")), QByteArray(startsWith) == "和远程电脑的连接断了");
    }
}

}  // namespace
