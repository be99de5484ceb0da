#include "platform/platform.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {

std::optional<QByteArray> environmentValue(const char* name)
{
    const char* value = ::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return QByteArray(value);
}

void setEnvironmentValue(const char* name, const QByteArray& value)
{
    ::setenv(name, value.constData(), 1);
}

void removeEnvironmentValue(const char* name)
{
    ::unsetenv(name);
}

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
