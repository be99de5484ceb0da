#include "platform/platform.h"

#include <QFile>

#include <cstdlib>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace platform {

void execute(const QString& program, const QStringList& arguments, const QByteArrayList& environment)
{
    const QByteArray programBytes = QFile::encodeName(program);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments)
        argumentBytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    argv.reserve(argumentBytes.size() + 1);
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    QByteArrayList environmentBytes = environment;
    std::vector<char*> envp;
    envp.reserve(static_cast<std::size_t>(environmentBytes.size()) + 1);
    for (QByteArray& entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(programBytes.constData(), argv.data(), envp.data());
}

void exitProcess(int status)
{
    // The process is one-shot and holds nothing that needs tearing down; leaving at once also keeps
    // the toolkit's destructors from running inside its own event handlers.
    std::_Exit(status);
}

void keepMemoryPrivate()
{
    // Not dumpable: the kernel writes no core file and lets no process without CAP_SYS_PTRACE read
    // /proc/<pid>/mem or attach. An exec resets it, so the client decides for itself.
    ::prctl(PR_SET_DUMPABLE, 0);
}

}  // namespace platform
