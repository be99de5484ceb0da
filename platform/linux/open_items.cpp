/*
 * Sorts the command line into files and links by the text alone, without looking at the disk. A
 * leading slash is tested first, so a path holding a colon is never taken for a URL.
 */
#include "platform/linux/open_items.h"

#include <QUrl>

namespace platform {
namespace {

bool isSchemeCharacter(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme as RFC 3986 writes it: a letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<QByteArray> schemeOf(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    // No colon gives -1 and a leading one 0; both leave no scheme.
    if (colon <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0))
            return std::nullopt;
    }
    return text.left(colon);
}

}  // namespace

std::vector<OpenItem> openItemsFromArguments(int argc, char** argv)
{
    std::vector<OpenItem> items;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith('/')) {
            items.push_back({OpenItem::Kind::File, QString::fromLocal8Bit(argument)});
            continue;
        }
        const std::optional<QByteArray> scheme = schemeOf(argument);
        if (!scheme)
            continue;
        if (scheme->compare("file", Qt::CaseInsensitive) == 0) {
            const QString path = QUrl(QString::fromUtf8(argument)).toLocalFile();
            if (path.startsWith(QLatin1Char('/')))
                items.push_back({OpenItem::Kind::File, path});
            continue;
        }
        items.push_back({OpenItem::Kind::Link, QString::fromUtf8(argument)});
    }
    return items;
}

}  // namespace platform
