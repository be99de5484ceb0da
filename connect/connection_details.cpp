#include "connect/connection_details.h"

#include "launch/argument_list.h"
#include "launch/safe_value.h"

#include <QJsonArray>
#include <QJsonValue>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cmath>
#include <limits>

namespace {

constexpr qsizetype longestTitleName = 99;
constexpr int defaultPort = 3389;
// A certificate and its successor while it is rotated, with room to spare.
constexpr qsizetype mostFingerprints = 4;
constexpr qsizetype fingerprintBytes = 32;

// Converting a double outside int's range is undefined, so the value is clamped first; the
// fraction is dropped.
int clampedToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int portFrom(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble())
        return clampedToInt(value.toDouble());
    return defaultPort;
}

std::optional<QString> titleNameFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString name = value.toString();
    if (name.size() > longestTitleName || containsNewlineCharacter(name))
        return std::nullopt;
    return name;
}

bool isIpv6Literal(const QString& host)
{
    in6_addr address{};
    return ::inet_pton(AF_INET6, host.toLatin1().constData(), &address) == 1;
}

// A colon in a host is only an IPv6 address's own: the clients would take anything after one in
// another host as its port, and the route check would never see that host.
bool hostFitsServerArgument(const QString& host)
{
    return !host.contains(QLatin1Char(':')) || isIpv6Literal(host);
}

// Both client generations read "/v:[address]:port" for IPv6; without the brackets they refuse it.
QString serverArgument(const ConnectionDetails& details)
{
    const QString port = QString::number(details.port);
    if (details.host.contains(QLatin1Char(':')))
        return QStringLiteral("/v:[") + details.host + QStringLiteral("]:") + port;
    return QStringLiteral("/v:") + details.host + QLatin1Char(':') + port;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The one form every client takes: 2.11 refuses bare digits.
std::optional<QString> fingerprintFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const bool colons = text.size() == fingerprintBytes * 3 - 1;
    if (!colons && text.size() != fingerprintBytes * 2)
        return std::nullopt;
    QString fingerprint;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const bool separator = colons && index % 3 == 2;
        if (separator ? text[index] != QLatin1Char(':') : !isHexDigit(text[index]))
            return std::nullopt;
        if (!separator) {
            if (!fingerprint.isEmpty() && fingerprint.size() % 3 == 2)
                fingerprint.append(QLatin1Char(':'));
            fingerprint.append(text[index].toLower());
        }
    }
    return fingerprint;
}

}  // namespace

std::optional<QStringList> certificateFingerprintsFrom(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return QStringList{};
    if (value.isString()) {
        const std::optional<QString> fingerprint = fingerprintFrom(value);
        if (!fingerprint)
            return std::nullopt;
        return QStringList{*fingerprint};
    }
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.isEmpty() || array.size() > mostFingerprints)
        return std::nullopt;
    QStringList fingerprints;
    for (const QJsonValue item : array) {
        const std::optional<QString> fingerprint = fingerprintFrom(item);
        if (!fingerprint)
            return std::nullopt;
        fingerprints.append(*fingerprint);
    }
    return fingerprints;
}

std::optional<ConnectionDetails> connectionDetailsFrom(const QJsonObject& answer)
{
    const QJsonValue host = answer.value(QLatin1String("host"));
    const QJsonValue username = answer.value(QLatin1String("username"));
    const QJsonValue password = answer.value(QLatin1String("password"));
    const int port = portFrom(answer.value(QLatin1String("port")));

    if (!host.isString() || !username.isString() || !password.isString())
        return std::nullopt;
    if (!safeValue(host.toString()) || !hostFitsServerArgument(host.toString()) || !hostReadsAsWritten(host.toString())
        || !safeValue(username.toString()))
        return std::nullopt;
    if (password.toString().isEmpty() || containsNewlineCharacter(password.toString()))
        return std::nullopt;
    if (port < 1 || port >= 65536)
        return std::nullopt;
    // Fingerprints the client cannot take mean the service sent broken data, not that it vouches for nothing.
    const std::optional<QStringList> fingerprints =
        certificateFingerprintsFrom(answer.value(QLatin1String("certSha256")));
    if (!fingerprints)
        return std::nullopt;

    return ConnectionDetails{host.toString(),
                             username.toString(),
                             password.toString(),
                             port,
                             titleNameFrom(answer.value(QLatin1String("name"))),
                             *fingerprints};
}

QStringList connectionArguments(const ConnectionDetails& details)
{
    // Concatenated rather than formatted: a password may well contain "%1".
    QStringList arguments{serverArgument(details), QStringLiteral("/u:") + details.username,
                          QStringLiteral("/p:") + details.password};
    if (details.name)
        arguments.append(QStringLiteral("/title:远程电脑 - ") + *details.name);
    return arguments;
}
