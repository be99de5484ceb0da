#pragma once
// What the redeem road tests share: the notices, a good answer, and a fixture that runs the link
// road with a chosen API address and a home folder of its own.

#include "connect/connect.h"
#include "tests/support/qt_print.h"
#include "tests/support/recording_platform.h"
#include "tests/support/road_end.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace redeem_road {

using recording::expectEndedWithNotice;
using recording::RoadEnd;

inline const QString token = QStringLiteral("Tok3n_for-the-redeem-road-0123456789");
inline const QString configurationNotice = QStringLiteral("软件配置有误（接口地址），请联系客服。");
inline const QString unreachableNotice = QStringLiteral("连不上服务器，请检查网络后回网站重新点「连接」。");
inline const QString badContentNotice = QStringLiteral("服务器返回的内容不正确，请联系客服。");
inline const QString connectionFailedNotice = QStringLiteral("连接失败，请回网站重新点「连接」。");
inline const QString detailsNotice = QStringLiteral("服务器返回的连接信息不正确，请联系客服。");
// The host is an address the route lookup answers from the local table without a resolver.
inline const QByteArray goodPassword = "p,w 密码";
inline const QByteArray goodDetails =
    R"({"host":"127.0.0.1","username":"alice","password":")" + goodPassword + R"(","port":3390,"name":"办公室"})";
inline const char* const proxyVariables[] = {"http_proxy",  "https_proxy", "HTTP_PROXY",
                                             "HTTPS_PROXY", "all_proxy",   "ALL_PROXY"};

class RedeemRoad : public testing::Test {
protected:
    void SetUp() override
    {
        recording::reset();
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // Each case claims the same token: a runtime folder of its own keeps the claims of one from the next.
        savedRuntime =
            qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder()));
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    void TearDown() override
    {
        qputenv("HOME", savedHome);
        if (savedRuntime)
            qputenv("XDG_RUNTIME_DIR", *savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    RoadEnd openLinkWithApi(const QString& base)
    {
        recording::recorder().infoDictionary.insert(QStringLiteral("QuenlarkAPI"), base);
        return recording::runRoad([] { openConnectionLink(QStringLiteral("quenlark://connect?t=") + token); });
    }

    QString runtimeFolder() const { return home.path() + QStringLiteral("/runtime"); }

    QTemporaryDir home;
    QByteArray savedHome;
    std::optional<QByteArray> savedRuntime;
};

}  // namespace redeem_road
