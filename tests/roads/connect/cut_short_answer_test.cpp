#include "platform/platform.h"
#include "tests/roads/connect/http_fixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Under load Qt sometimes ends a reply whose connection was reset as if it had succeeded, with only
// the part of the body that arrived. Many exchanges at once make that likely; none may count as an answer.
TEST(CutShortAnswer, ResetConnectionIsNeverAnAnswer)
{
    HttpFixture server(resettingMidAnswer());
    constexpr int threads = 24;
    constexpr int exchangesEach = 8;
    std::vector<std::vector<platform::HttpAnswer>> answers(threads);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < exchangesEach; ++i)
                answers[static_cast<std::size_t>(t)].push_back(platform::postJson(
                    server.base() + QStringLiteral("/api/connect/redeem"), "{}", [](const QUrl&) { return true; }));
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const auto& answersOfThread : answers) {
        for (const platform::HttpAnswer& answer : answersOfThread) {
            EXPECT_TRUE(answer.failed) << (answer.body ? answer.body->constData() : "<no body>");
            EXPECT_FALSE(answer.body.has_value());
        }
    }
}

}  // namespace
