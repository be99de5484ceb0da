#include "platform/platform.h"

#include <QFile>

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace platform {

qint64 processId()
{
    return ::getpid();
}

bool processExists(qint64 id)
{
    if (id <= 0 || id != static_cast<pid_t>(id))
        return false;
    // Signal 0 only asks; a process of another user refuses it but exists all the same.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

std::optional<QByteArray> processStartMark(qint64 id)
{
    if (id <= 0 || id != static_cast<pid_t>(id))
        return std::nullopt;
    // stat is readable even for a process that is not dumpable, as the adapter is.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.read(4096);
    // The command name in parentheses may hold spaces and parentheses: the fields follow its last ")".
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    // Field 22 of the line, the start time, is the 20th after the name (field 2).
    if (fields.size() < 20 || fields[19].isEmpty())
        return std::nullopt;
    return fields[19];
}

}  // namespace platform
