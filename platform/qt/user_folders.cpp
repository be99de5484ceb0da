#include "platform/platform.h"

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

double currentTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace platform
