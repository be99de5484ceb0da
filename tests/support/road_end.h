#pragma once
// What the road tests ask of a road that ended in a notice.

#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

#include <QString>

namespace recording {

// The road ended with status 1 after one notice, the launcher's plain one with this text, and started no
// client.
inline void expectEndedWithNotice(const RoadEnd& end, const QString& text)
{
    const Recorder& r = recorder();
    EXPECT_EQ(end.kind, RoadEnd::Kind::Exited);
    EXPECT_EQ(end.status, 1);
    ASSERT_EQ(r.alerts.size(), 1u);
    EXPECT_EQ(r.alerts[0].messageText, QStringLiteral("远程电脑"));
    EXPECT_EQ(r.alerts[0].informativeText, text);
    EXPECT_TRUE(r.alerts[0].buttons.isEmpty());
    EXPECT_TRUE(r.executions.empty());
}

}  // namespace recording
