#include "launch/client_settings.h"

#include "launch/json_values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUtf8StringView>

#include <utility>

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

// The reader can make another name of what it wrote: a name that began with U+FEFF is sorted as read
// but written without it, a stray escape or a NUL in a name reads back otherwise. The bytes go round
// until they are the ones the next launch would write again.
QByteArray settledFrom(QByteArray merged)
{
    for (int round = 0; round < 8; ++round) {
        QByteArray again = settingsWrittenFrom(merged);
        if (again == merged)
            break;
        merged = std::move(again);
    }
    return merged;
}

}  // namespace

std::optional<QByteArray> mergedClientSettings(const std::optional<QByteArray>& current)
{
    QByteArray merged = settledFrom(settingsWrittenFrom(current));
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
    if (!written || !held || *written != *held)
        return false;
    // The rounds that settle the bytes must not change what the first write said: a U+FEFF that the
    // first read keeps before an escape is dropped by the next one.
    const QByteArray first = settingsWrittenFrom(current);
    return jsonValuesOf(first) == jsonValuesOf(settledFrom(first));
}
