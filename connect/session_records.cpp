/*
 * Derives the names of claim files, recognises those of records, and turns the bytes of both back
 * into values, touching no file itself. Equal tokens or addresses hash to equal names, so two
 * launchers meet at one file. Malformed bytes give no value, and whether the process named still
 * runs is for the caller to check.
 */
#include "connect/session_records.h"
#include "contract/contract.h"

#include <QCryptographicHash>
#include <QList>

#include <cmath>

namespace {

constexpr double claimSeconds = 60.0;

std::optional<qint64> processNumber(const QByteArray& text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // toLongLong would take +12 as 12, so the sign is refused; zero and negatives name no single
    // process.
    if (!ok || number <= 0 || text.startsWith('+'))
        return std::nullopt;
    return number;
}

}  // namespace

QString tokenClaimName(const QString& token)
{
    return QStringLiteral("link-")
        + QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool claimIsRecent(double claimedAt, double now)
{
    // The distance counts both ways, so a claim dated 61 seconds ahead, as after the clock was set
    // back, is stale too.
    return std::fabs(now - claimedAt) < claimSeconds;
}

bool isTokenClaimName(const QString& name)
{
    return name.startsWith(QStringLiteral("link-")) && name.size() == 5 + 64;
}

QString computerClaimName(const QString& address)
{
    return QString::fromLatin1(contract::computerClaimPrefix.data(),
                               static_cast<qsizetype>(contract::computerClaimPrefix.size()))
        + QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<ComputerClaim> computerClaimFrom(const QByteArray& bytes)
{
    // Exactly the two lines the launcher writes.
    const QList<QByteArray> lines = bytes.split('\n');
    // Two lines that both end in a newline split into three parts, the last empty; without the
    // final newline there are two, and the claim is refused.
    if (lines.size() != 3 || !lines[2].isEmpty() || !lines[0].startsWith("adapter=")
        || !lines[1].startsWith("started="))
        return std::nullopt;
    const std::optional<qint64> holder = processNumber(lines[0].mid(8));
    const QByteArray mark = lines[1].mid(8);
    if (!holder || mark.isEmpty())
        return std::nullopt;
    return ComputerClaim{*holder, mark};
}

std::optional<SessionRecord> sessionRecordFrom(const QByteArray& bytes)
{
    SessionRecord record;
    std::optional<qint64> adapter;
    std::optional<qint64> client;
    bool hasAddress = false;
    // Order is free, unknown names are skipped and a repeated name's last value counts, but one
    // nonempty line without a name before its equals sign refuses the whole record.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        const QByteArray name = line.first(equals);
        const QByteArray value = line.mid(equals + 1);
        if (name == "address") {
            record.address = QString::fromUtf8(value);
            hasAddress = !value.isEmpty();
        } else if (name == "adapter") {
            adapter = processNumber(value);
        } else if (name == "started") {
            record.adapterMark = value;
        } else if (name == "client") {
            client = processNumber(value);
        }
    }
    if (!hasAddress || !adapter || !client || record.adapterMark.isEmpty())
        return std::nullopt;
    record.adapter = *adapter;
    record.client = *client;
    return record;
}

bool isSessionRecordName(const QString& name)
{
    return name.startsWith(QStringLiteral("session-"));
}
