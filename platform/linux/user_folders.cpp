#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <time.h>

namespace platform {

std::optional<QString> downloadsDirectory()
{
    // Follows the XDG user dirs, so a Chinese desktop gives its own ~/下载.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString applicationSupportFolder()
{
    // The XDG base directory rules: a relative or empty XDG_DATA_HOME is invalid and is ignored.
    const std::optional<QByteArray> dataHome = environmentValue("XDG_DATA_HOME");
    const QString base = dataHome && dataHome->startsWith('/') ? QFile::decodeName(*dataHome)
                                                               : homeDirectory() + QStringLiteral("/.local/share");
    // Named like the package and its desktop entry, as programs' folders there are.
    return QDir::cleanPath(base) + QStringLiteral("/quenlark");
}

double currentTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double suspendedTime()
{
    // Read back to back, so the difference holds the time slept and at most microseconds of skew.
    timespec monotonic{};
    timespec boot{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const double seconds = static_cast<double>(boot.tv_sec - monotonic.tv_sec)
        + static_cast<double>(boot.tv_nsec - monotonic.tv_nsec) / 1e9;
    return seconds > 0 ? seconds : 0;
}

}  // namespace platform
