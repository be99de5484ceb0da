#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

PathKind pathKind(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return PathKind::Missing;
    return info.isDir() ? PathKind::Folder : PathKind::Other;
}

EntryKind entryKind(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return EntryKind::Missing;
    if (S_ISREG(status.st_mode))
        return EntryKind::RegularFile;
    return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool createFolder(const QString& path)
{
    return QDir().mkpath(path);
}

bool renameEntry(const QString& path, const QString& newPath)
{
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(newPath).constData()) == 0;
}

Result<QByteArray> readRegularFile(const QString& path, qsizetype limit)
{
    // O_NONBLOCK keeps a FIFO without writer from holding the open; the kind is checked on the
    // opened descriptor, so nothing can be swapped in between.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return Failure::ofError(errno);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Failure{QStringLiteral("not a regular file")};
    }
    // The size stat gives may change while reading: read one byte past the limit to see.
    QByteArray buffer(limit + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data() + total, static_cast<size_t>(buffer.size() - total));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            return Failure::ofError(error);
        }
        total += count;
        if (count == 0 || total == buffer.size())
            break;
    }
    ::close(descriptor);
    if (total > limit)
        return Failure{QStringLiteral("larger than %1 bytes").arg(limit)};
    buffer.truncate(total);
    return buffer;
}

bool writePrivateFileAtomically(const QString& path, const QByteArray& bytes)
{
    // mkostemp creates the temporary file 0600, so no moment exists in which others could read it.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += count;
    }
    const bool complete = written == bytes.size() && ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (!complete || !closed || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

QStringList entryNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool removePath(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return errno == ENOENT;
    // A symlink is removed as a file: following it would empty a folder elsewhere. Qt's recursive removal
    // does the same for the links inside.
    if (S_ISDIR(status.st_mode))
        return QDir(path).removeRecursively();
    return ::unlink(name.constData()) == 0;
}

bool removeRegularFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // unlink never follows a link nor removes a folder, so what is checked here is what goes.
    return ::lstat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::unlink(name.constData()) == 0;
}

}  // namespace platform
