#include "platform/platform.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

std::optional<QString> runtimeFolder()
{
    // The XDG base directory rules: a relative or empty value is ignored.
    const std::optional<QByteArray> folder = environmentValue("XDG_RUNTIME_DIR");
    if (!folder || !folder->startsWith('/'))
        return std::nullopt;
    return QFile::decodeName(*folder);
}

NewFile createNewFile(const QString& path)
{
    // O_EXCL makes creation and the check one step, and with it a symlink at path counts as there.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno == EEXIST ? NewFile::AlreadyThere : NewFile::Failed;
    ::close(descriptor);
    return NewFile::Created;
}

int lockFileExclusively(const QString& path, int waitMilliseconds)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;
    // Asked without blocking, again and again: a holder that was stopped never holds this process for good.
    constexpr int stepMilliseconds = 5;
    for (int waited = 0;; waited += stepMilliseconds) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return descriptor;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMilliseconds)
            break;
        const timespec step{0, stepMilliseconds * 1000000L};
        ::nanosleep(&step, nullptr);
    }
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
}

std::optional<double> entryModificationTime(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

}  // namespace platform
