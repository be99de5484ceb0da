#pragma once
// One session per click: what the launchers of one user leave in their runtime folder, as pure functions.

#include <QByteArray>
#include <QString>

#include <optional>

// The claim a launcher takes on a link's token before redeeming it: named by the token's SHA-256, so the file
// never holds the token itself.
QString tokenClaimName(const QString& token);

// Whether a claim made at claimedAt still stands at now (both seconds since 1970): for a minute, the time in
// which a browser may open one link twice; a claim dated ahead of now by more than that is a stale one from
// before a clock change.
bool claimIsRecent(double claimedAt, double now);

// Whether a name in the runtime folder is a claim (a stale one may be swept).
bool isTokenClaimName(const QString& name);

// The claim a launcher takes on a computer just before it becomes that computer's session: named by the SHA-256
// of the server address ("host:port", as the record's address), so one name stands for one computer and holds
// nothing of the connection.
QString computerClaimName(const QString& address);

// Who holds a computer's claim: the process that is, or is about to become, the session's adapter.
struct ComputerClaim {
    qint64 holder = 0;
    QByteArray holderMark;  // when that process started, so a reused process number is not taken for it
};

// The claim in bytes; none when a line is missing or malformed.
std::optional<ComputerClaim> computerClaimFrom(const QByteArray& bytes);

// What the client adapter writes for a running session ("session-<pid>"), one "name=value" a line.
struct SessionRecord {
    QString address;         // the client's server argument without "/v:", as the launcher gave it
    qint64 adapter = 0;      // the adapter's process, the launcher's own before it became the adapter
    QByteArray adapterMark;  // when that process started, so a reused process number is not taken for it
    qint64 client = 0;       // the FreeRDP client's process, whose windows show the session
};

// The record in bytes; none when a line is missing or malformed.
std::optional<SessionRecord> sessionRecordFrom(const QByteArray& bytes);

// Whether a name in the runtime folder is a session record.
bool isSessionRecordName(const QString& name);
