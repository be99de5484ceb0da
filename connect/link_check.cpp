/*
 * Gets the token out of a link: splitUrl takes the link apart, the host must be connect, and the
 * token must pass a length and character check. Every failure gives the same empty result, and the
 * scheme is not looked at here.
 */
#include "connect/link_check.h"

#include "connect/url_split.h"

namespace {

constexpr qsizetype shortestToken = 16;
constexpr qsizetype longestToken = 200;

bool isTokenCharacter(QChar c)
{
    // ASCII ranges are spelled out because QChar's own letter test also accepts other scripts.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
}

bool isToken(const QString& text)
{
    if (text.size() < shortestToken || text.size() > longestToken)
        return false;
    for (QChar c : text) {
        if (!isTokenCharacter(c))
            return false;
    }
    return true;
}

}  // namespace

std::optional<QString> tokenFromLink(const std::optional<QString>& link)
{
    if (!link)
        return std::nullopt;
    const std::optional<UrlParts> parts = splitUrl(*link);
    if (!parts || parts->host != QLatin1String("connect"))
        return std::nullopt;
    // The last item named "t" decides, even when it has no value.
    std::optional<QString> token;
    // Each later t overwrites the earlier one, so a usable token followed by an unusable one is
    // refused.
    for (const QueryItem& item : parts->queryItems) {
        if (item.name == QLatin1String("t"))
            token = item.value;
    }
    if (!token || !isToken(*token))
        return std::nullopt;
    return token;
}
