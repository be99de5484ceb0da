#include "platform/qt/notice_parts.h"

namespace platform {
namespace {

// Longer than this a first paragraph is no headline; a service's own text may be one long paragraph.
constexpr qsizetype longestPrimary = 40;

}  // namespace

NoticeParts noticeParts(const QString& title, const QString& text)
{
    const qsizetype blank = text.indexOf(QStringLiteral("\n\n"));
    const QString first = blank < 0 ? text : text.left(blank);
    const QString rest = blank < 0 ? QString() : text.mid(blank + 2);
    if (first.trimmed().isEmpty() || first.size() > longestPrimary || first.contains(QLatin1Char('\n')))
        return {title, text};
    return {first, rest};
}

}  // namespace platform
