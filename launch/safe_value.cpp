#include "launch/safe_value.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

bool isSafeCharacter(QChar c)
{
    // QChar's own letter and digit tests would also admit characters beyond ASCII, such as é or 中.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
        || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('\\');
}

}  // namespace

bool safeCharacters(const QString& text)
{
    for (QChar c : text) {
        if (!isSafeCharacter(c))
            return false;
    }
    return true;
}

bool safeValue(const QString& text)
{
    return !text.isEmpty() && text.size() <= longestSafeValue && safeCharacters(text);
}

bool hostReadsAsWritten(const QString& host)
{
    const QByteArray text = host.toLatin1();
    // The resolver reads every form inet_aton takes as an address before it asks for a name.
    in_addr address{};
    if (::inet_aton(text.constData(), &address) != 0)
        return QLatin1String(::inet_ntoa(address)) == host;
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != '.')
            return true;
    }
    return false;
}
