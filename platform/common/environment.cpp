/*
 * Copies what it reads from the environment and the passwd entry into Qt types, so results outlive
 * later changes to the C library's own storage.
 */
#include "platform/platform.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::optional<QByteArray> environmentValue(const char* name)
{
    const char* value = ::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // A variable set to nothing gives an empty value; only an unset one gives none.
    return QByteArray(value);
}

QByteArrayList environmentEntries()
{
    QByteArrayList entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.append(QByteArray(*entry));
    return entries;
}

// An empty or relative HOME, such as "home/me", falls through to the passwd entry.
QString homeDirectory()
{
    // HOME wins, as for every desktop program; the passwd entry covers a session without it.
    if (const char* home = ::getenv("HOME"); home != nullptr && home[0] == '/')
        return QString::fromLocal8Bit(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QStringLiteral("/");
}

}  // namespace platform
