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
    // SHA-256 fingerprints of the certificates the service vouches for, lower case with colons between
    // pairs; empty when it vouches for none.
    QStringList certificateFingerprints;
};

// The fingerprints of a "certSha256" member: one string or an array of one to four, each 64 hex digits
// with or without colons between pairs, in either case; empty when absent or null, none when malformed.
std::optional<QStringList> certificateFingerprintsFrom(const QJsonValue& value);

// The details of a successful answer; none when any of them cannot safely become client arguments.
std::optional<ConnectionDetails> connectionDetailsFrom(const QJsonObject& answer);

// The connection's own client arguments: server and port, user, password, then the title if any.
QStringList connectionArguments(const ConnectionDetails& details);
