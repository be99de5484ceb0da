/*
 * Finds line breaks by scanning single UTF-16 units, enough because none of them needs a surrogate
 * pair.
 */
#include "launch/argument_list.h"

bool containsNewlineCharacter(const QString& text)
{
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if ((unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029)
            return true;
    }
    return false;
}
