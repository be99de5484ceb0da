#include "launch/client_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUtf8StringView>

namespace {

QJsonObject settingsObjectFrom(const std::optional<QByteArray>& current)
{
    // Qt's reader takes malformed UTF-8 and stray escapes and writes them back changed, so such a
    // file is not JSON to keep: it is replaced like any other invalid file.
    if (!current || !QUtf8StringView(*current).isValidUtf8())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*current, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

// One read of the file, the launcher's two members set, and the object written out. QJsonObject keeps its
// keys sorted, so one object always gives the same indented bytes.
QByteArray settingsWrittenFrom(const std::optional<QByteArray>& current)
{
    QJsonObject settings = settingsObjectFrom(current);
    const QJsonValue scrollDirection = settings.value(QLatin1String("UseLocalMouseScrollDirection"));
    // A choice the user made (a boolean, or a number the client reads as one) stays.
    if (!scrollDirection.isBool() && !scrollDirection.isDouble())
        settings.insert(QLatin1String("UseLocalMouseScrollDirection"), true);
    // The launcher is the connection dialog; the client must not show its own.
    settings.insert(QLatin1String("SDL_ConnectionDialog"), false);
    return QJsonDocument(settings).toJson(QJsonDocument::Indented);
}

}  // namespace

std::optional<QByteArray> mergedClientSettings(const std::optional<QByteArray>& current)
{
    QByteArray merged = settingsWrittenFrom(current);
    // Qt's reader makes other names of a few it wrote itself (one that began with U+FEFF, a NUL or a
    // stray escape in a name). Such a file would be rewritten at every start, and each rewrite would put
    // the launcher's last file aside over the user's own: it gets the two members alone, and the
    // user's bytes stay aside.
    if (settingsWrittenFrom(merged) != merged)
        merged = settingsWrittenFrom(std::nullopt);
    if (current && merged == *current)
        return std::nullopt;
    return merged;
}
