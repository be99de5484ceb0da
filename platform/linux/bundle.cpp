#include "platform/platform.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits.h>
#include <unistd.h>

namespace platform {
namespace {

QString executableFolder()
{
    return QFileInfo(executablePath()).absolutePath();
}

// Info.json beside the executable plays the bundle's information dictionary; read once.
const std::optional<QJsonObject>& informationDictionary()
{
    static const std::optional<QJsonObject> dictionary = []() -> std::optional<QJsonObject> {
        QFile file(executableFolder() + QStringLiteral("/Info.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            return std::nullopt;
        return document.object();
    }();
    return dictionary;
}

}  // namespace

std::optional<QJsonValue> infoDictionaryValue(const QString& key)
{
    const std::optional<QJsonObject>& dictionary = informationDictionary();
    if (!dictionary || !dictionary->contains(key))
        return std::nullopt;
    return dictionary->value(key);
}

QString executablePath()
{
    // The kernel's link names the executable itself, never a symlink that led to it; once the file is
    // renamed over or removed it names it "… (deleted)", hence read once, at the start.
    static const QString path = [] {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0)
            return QString();
        return QFile::decodeName(QByteArray(buffer, length));
    }();
    return path;
}

void resolveExecutablePath()
{
    static_cast<void>(executablePath());
}

QString bundledLibrariesFolder()
{
    return executableFolder() + QStringLiteral("/Frameworks");
}

}  // namespace platform
