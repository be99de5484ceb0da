#include "launch/client_settings.h"

#include "launch/json_values.h"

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

}  // namespace

std::optional<QByteArray> mergedClientSettings(const std::optional<QByteArray>& current)
{
    QJsonObject settings = settingsObjectFrom(current);
    const QJsonValue scrollDirection = settings.value(QLatin1String("UseLocalMouseScrollDirection"));
    // A choice the user made (a boolean, or a number the client reads as one) stays.
    if (!scrollDirection.isBool() && !scrollDirection.isDouble())
        settings.insert(QLatin1String("UseLocalMouseScrollDirection"), true);
    // The launcher is the connection dialog; the client must not show its own.
    settings.insert(QLatin1String("SDL_ConnectionDialog"), false);
    // QJsonObject keeps its keys sorted, so one object always gives the same indented bytes. Once read
    // back, that is: a name that began with U+FEFF is sorted as read but written without it, so the
    // bytes go through the reader once more to be the ones the next launch finds.
    const QByteArray written = QJsonDocument(settings).toJson(QJsonDocument::Indented);
    QJsonParseError error{};
    const QJsonDocument readBack = QJsonDocument::fromJson(written, &error);
    QByteArray merged = error.error == QJsonParseError::NoError ? readBack.toJson(QJsonDocument::Indented) : written;
    if (current && merged == *current)
        return std::nullopt;
    return merged;
}

bool mergeKeepsEveryValue(const QByteArray& current)
{
    if (current.trimmed().isEmpty())
        return true;
    if (!QUtf8StringView(current).isValidUtf8())
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(current, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    // What the reader made of the file, written out again, against what the file itself says.
    const std::optional<QByteArray> written = jsonValuesOf(QJsonDocument(document.object()).toJson());
    const std::optional<QByteArray> held = jsonValuesOf(current);
    return written && held && *written == *held;
}
