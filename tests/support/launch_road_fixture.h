#pragma once
// Shared by the road tests of the client's start and of the file road: a temporary home, and the
// environment put back after each test, since the tests set the variables the roads read and pass on.

#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

class LaunchRoad : public testing::Test {
protected:
    static constexpr const char* touchedVariables[] = {"HOME",
                                                       "http_proxy",
                                                       "https_proxy",
                                                       "HTTP_PROXY",
                                                       "HTTPS_PROXY",
                                                       "all_proxy",
                                                       "ALL_PROXY",
                                                       "XDG_CONFIG_HOME",
                                                       "OPENSSL_MODULES",
                                                       "QUENLARK_EXIT_HOOK",
                                                       "QUENLARK_START",
                                                       "QUENLARK_START_SUSPENDED",
                                                       "QUENLARK_TEST_KEPT",
                                                       "QUENLARK_LOG"};

    void SetUp() override
    {
        for (const char* name : touchedVariables) {
            if (qEnvironmentVariableIsSet(name))
                saved.emplace_back(name, qgetenv(name));
            else
                saved.emplace_back(name, std::nullopt);
        }
        recording::reset();
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    QString supportFolder() const { return platform::applicationSupportFolder(); }
    QString settingsFile() const { return supportFolder() + QStringLiteral("/freerdp/sdl-freerdp.json"); }

    QTemporaryDir home;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
};
