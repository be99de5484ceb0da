/*
 * Accepts or refuses a whole string by its length and an ASCII whitelist; it never trims or
 * repairs the text.
 */
#include "launch/safe_value.h"

namespace {

constexpr qsizetype longestSafeValue = 199;

bool isSafeCharacter(QChar c)
{
    // QChar's own letter and digit tests would also admit characters beyond ASCII, such as é or 中.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
        || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('\\');
}

}  // namespace

bool safeValue(const QString& text)
{
    if (text.isEmpty() || text.size() > longestSafeValue)
        return false;
    for (QChar c : text) {
        if (!isSafeCharacter(c))
            return false;
    }
    return true;
}
