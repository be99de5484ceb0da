#pragma once
// The connection details of a redeemed token and the client arguments made from them.

#include "launch/safe_value.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

struct ConnectionDetails {
    QString host;  // an IPv6 address without brackets; no other host holds a colon
    QString username;
    QString password;
    int port = 3389;
    std::optional<QString> name;  // only a name fit for the window title
};

// The details of a successful answer; none when any of them cannot safely become client arguments.
std::optional<ConnectionDetails> connectionDetailsFrom(const QJsonObject& answer);

// The connection's own client arguments: server and port, user, password, then the title if any.
QStringList connectionArguments(const ConnectionDetails& details);

// Checks the answer, the route to its host, and starts the client on it; never returns.
[[noreturn]] void connectWithAnswer(const QJsonObject& answer);
