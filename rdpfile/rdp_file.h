#pragma once
// RDP connection files: the connection an opened file names, read the way the client reads a file,
// and the launcher's own form of it for the client's copy. Nothing else of a file survives: the client takes
// lines beginning with "/" as options and honours drive, device, gateway and shell keys.

#include <QByteArray>
#include <QString>

#include <optional>

struct RdpConnection {
    QString host;
    int port = 3389;
    // The account as every client logs in with it: the file's domain line is folded in as DOMAIN\user
    // unless the name holds a domain of its own (DOMAIN\user or user@domain), which then wins.
    std::optional<QString> username;
    std::optional<QString> password;
    // The file's domain line where it names no user: the name the user types is folded into it.
    std::optional<QString> domain;
};

// The connection the file's bytes name; none when they are undecodable, name no server, or hold a
// server, port, user, domain or password that cannot safely reach the client.
std::optional<RdpConnection> rdpConnectionFrom(const QByteArray& bytes);

// The connection with the account the user typed for a file that names none, folded like a file's own
// name; none when that name could not safely reach the client.
std::optional<RdpConnection> withTypedUsername(RdpConnection connection, const QString& typed);

// The connection as UTF-8 lines "key:type:value", one per kept value; the password is never written.
QByteArray rdpFileFor(const RdpConnection& connection);
