// Servers that never finish an answer: the exchange gives up at its limits, which the tests shorten so
// a case takes a second or two (the launcher's own 15 s and 60 s are checked in tests/unit/platform).
#include "platform/platform.h"
#include "tests/roads/connect/http_fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>

namespace {

struct LimitCase {
    const char* name;
    std::function<Responder()> responder;
    platform::HttpLimits limits;
    qint64 earliestMilliseconds;  // the limit that must end it; Qt's coarse timers may fire up to 5% early
};

class ExchangeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(ExchangeLimit, EndsAsAFailureWithoutBody)
{
    HttpFixture server(GetParam().responder());
    QElapsedTimer clock;
    clock.start();
    const platform::HttpAnswer answer = platform::postJson(
        server.base() + QStringLiteral("/api/connect/redeem"), "{}", [](const QUrl&) { return true; },
        GetParam().limits);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(answer.failed);
    EXPECT_FALSE(answer.body.has_value());
    EXPECT_GE(elapsed, GetParam().earliestMilliseconds);
    // Well before the other limit, and with room for a loaded machine.
    EXPECT_LT(elapsed, GetParam().earliestMilliseconds + 8000);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ExchangeLimit,
    testing::Values(
        // Silent after the request: the inactivity limit ends it, long before the overall one.
        LimitCase{"SilentServerAtTheInactivityLimit", [] { return keepingSilent(); }, {600, 30000}, 570},
        // A byte every 200 ms keeps the inactivity limit from ever running out; the overall one ends it.
        LimitCase{"DrippingServerAtTheOverallLimit", [] { return dripping(200); }, {1000, 2500}, 2490}),
    [](const testing::TestParamInfo<LimitCase>& row) { return std::string(row.param.name); });

}  // namespace
