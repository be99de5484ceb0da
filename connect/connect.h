#pragma once
// The link road: from a link opened by the website to a running client. Its steps, in order, are in
// connect/link_road.cpp.

#include <QJsonObject>
#include <QString>

#include <optional>

// Checks the link (none for an open event without URL) and redeems its token; never returns.
[[noreturn]] void openConnectionLink(const std::optional<QString>& link);

// Redeems the one-time token with the service and starts the client on the answer; never returns.
[[noreturn]] void launchWithToken(const QString& token);

// Checks the answer, the route to its host, and starts the client on it; never returns.
[[noreturn]] void connectWithAnswer(const QJsonObject& answer);
