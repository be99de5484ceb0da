/*
 * Cuts a link or address into scheme, host and query items, and refuses the whole text when a
 * checked part is malformed. splitUrl checks the percent escapes first, then narrows one view step
 * by step: fragment, scheme, query, authority. Separators are looked for in the text as written
 * and percentDecoded runs only on the cut pieces, so an escaped separator stays data. User info,
 * port, path and fragment are not returned.
 */
#include "connect/url_split.h"

#include <QList>
#include <QStringDecoder>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a hex digit, which escapesWellFormed has ensured by then; another character would give a
// meaningless number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Every "%" must start an escape of two hexadecimal digits.
bool escapesWellFormed(const QString& text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] != QLatin1Char('%'))
            continue;
        // "%4" at the end stops here: index 0 + 2 reaches the size 2.
        if (index + 2 >= text.size())
            return false;
        if (!isHexDigit(text[index + 1].toLatin1()) || !isHexDigit(text[index + 2].toLatin1()))
            return false;
        index += 2;
    }
    return true;
}

// Decodes the escapes of an already checked component; none when the bytes are not UTF-8.
std::optional<QString> percentDecoded(QStringView component)
{
    const QByteArray encoded = component.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype index = 0; index < encoded.size(); ++index) {
        if (encoded[index] == '%' && index + 2 < encoded.size()) {
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Each escape is decoded once, so "%2541"
            // becomes "%41".
            bytes.append(static_cast<char>(hexValue(encoded[index + 1]) * 16 + hexValue(encoded[index + 2])));
            index += 2;
        } else {
            bytes.append(encoded[index]);
        }
    }
    // Stateless makes a sequence cut off at the end, such as a lone "%C3", an error instead of
    // input still awaited. The decoding runs on conversion to QString, so hasError must be asked
    // afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool schemeWellFormed(QStringView scheme)
{
    if (scheme.isEmpty() || !isAsciiLetter(scheme[0]))
        return false;
    for (QChar c : scheme) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

bool portWellFormed(QStringView port)
{
    for (QChar c : port) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// The host of an authority "[userinfo@]host[:port]"; none when the port or an IP literal is malformed.
std::optional<QStringView> hostOfAuthority(QStringView authority)
{
    // The last "@" ends the user info, so "a@b@c" has the host "c".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const QStringView hostAndPort = at < 0 ? authority : authority.mid(at + 1);
    QStringView host;
    QStringView rest;
    if (hostAndPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostAndPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // For "[::1]:80" close is 4, so the host is "::1" and the rest ":80".
        host = hostAndPort.mid(1, close - 1);
        rest = hostAndPort.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
    } else {
        const qsizetype colon = hostAndPort.indexOf(QLatin1Char(':'));
        host = colon < 0 ? hostAndPort : hostAndPort.left(colon);
        rest = colon < 0 ? QStringView() : hostAndPort.mid(colon);
    }
    // An empty port, as in "host:", passes; "host:80:1" fails on its second colon.
    if (!rest.isEmpty() && !portWellFormed(rest.mid(1)))
        return std::nullopt;
    return host;
}

}  // namespace

std::optional<UrlParts> splitUrl(const QString& text)
{
    // Must come before any cutting: no separator is a hex digit, so once this holds no later cut
    // can split an escape.
    if (!escapesWellFormed(text))
        return std::nullopt;

    UrlParts parts;
    QStringView rest(text);

    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        rest = rest.left(fragment);

    const qsizetype schemeEnd = rest.indexOf(QLatin1Char(':'));
    // A colon after the first "/" or "?" belongs to the path or query, so "a/b:c" has no scheme.
    qsizetype firstDelimiter = rest.size();
    for (QChar delimiter : {QLatin1Char('/'), QLatin1Char('?')}) {
        const qsizetype found = rest.indexOf(delimiter);
        if (found >= 0 && found < firstDelimiter)
            firstDelimiter = found;
    }
    if (schemeEnd >= 0 && schemeEnd < firstDelimiter) {
        const QStringView scheme = rest.left(schemeEnd);
        if (!schemeWellFormed(scheme))
            return std::nullopt;
        parts.scheme = scheme.toString();
        rest = rest.mid(schemeEnd + 1);
    }

    const qsizetype queryStart = rest.indexOf(QLatin1Char('?'));
    const QStringView query = queryStart < 0 ? QStringView() : rest.mid(queryStart + 1);
    const QStringView beforeQuery = queryStart < 0 ? rest : rest.left(queryStart);

    if (beforeQuery.startsWith(QLatin1String("//"))) {
        const QStringView afterSlashes = beforeQuery.mid(2);
        const qsizetype pathStart = afterSlashes.indexOf(QLatin1Char('/'));
        const QStringView authority = pathStart < 0 ? afterSlashes : afterSlashes.left(pathStart);
        const std::optional<QStringView> host = hostOfAuthority(authority);
        if (!host)
            return std::nullopt;
        parts.host = percentDecoded(*host);
        if (!parts.host)
            return std::nullopt;
    }

    if (queryStart >= 0) {
        // Empty items and repeated names are kept: "a=1&&a=2" gives three items.
        for (QStringView item : query.split(QLatin1Char('&'))) {
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            const std::optional<QString> name = percentDecoded(equals < 0 ? item : item.left(equals));
            if (!name)
                return std::nullopt;
            QueryItem decoded{*name, std::nullopt};
            // "t=" has an empty value, "t" has none, and "t=a=b" has "a=b".
            if (equals >= 0) {
                decoded.value = percentDecoded(item.mid(equals + 1));
                if (!decoded.value)
                    return std::nullopt;
            }
            parts.queryItems.push_back(std::move(decoded));
        }
    }
    return parts;
}
