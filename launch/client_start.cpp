#include "launch/client_start.h"

#include "launch/client_environment.h"
#include "launch/launch.h"
#include "notice/notice.h"
#include "platform/platform.h"

#include <QFileInfo>

#include <cerrno>

namespace {

[[noreturn]] void quitWithStartFailure()
{
    alertAndQuit(QStringLiteral("无法启动远程桌面组件。"));
}

QString clientPath()
{
    return QFileInfo(platform::executablePath()).absolutePath() + QStringLiteral("/sdl-freerdp");
}

}  // namespace

QByteArray handOffText(const QStringList& arguments)
{
    QString text;
    for (const QString& argument : arguments)
        text += argument + QLatin1Char('\n');
    return text.toUtf8();
}

void execWithArgs(const QStringList& arguments)
{
    const QByteArrayList environment = prepareClientEnvironment();

    // The arguments hold the password: they travel through a pipe, never on a command line. Nobody
    // reads before the client replaces this process, so the pipe must hold the whole text and take it
    // in one write; its write end never blocks, so a pipe that cannot gives the notice instead.
    const platform::Result<platform::Pipe> pipe = platform::createPipe(maximumHandOffBytes);
    if (!pipe) {
        platform::traceStep(QStringLiteral("hand-off: pipe not made: ") + pipe.failureReason());
        quitWithStartFailure();
    }
    const QByteArray text = handOffText(arguments);
    if (text.size() > maximumHandOffBytes) {
        platform::traceStep(
            QStringLiteral("hand-off: too long: %1 bytes, at most %2").arg(text.size()).arg(maximumHandOffBytes));
        quitWithStartFailure();
    }
    // Only the byte count is traced: the text holds the password.
    const long written = platform::writeOnce(pipe->writeEnd, text);
    if (written != text.size()) {
        const QString step = QStringLiteral("hand-off: short write: %1 of %2 bytes").arg(written).arg(text.size());
        if (written < 0)
            platform::traceFailure(step, errno);
        else
            platform::traceStep(step);
        quitWithStartFailure();
    }
    // The client reads to end of file, which needs every write end closed.
    platform::closeDescriptor(pipe->writeEnd);

    const QString program = clientPath();
    platform::traceStep(QStringLiteral("start: %1 lines handed off, executing %2").arg(arguments.size()).arg(program));
    const QString handOff = QLatin1String(contract::argumentsFromDescriptor) + QString::number(pipe->readEnd);
    platform::execute(program, {program, handOff}, environment);
    platform::traceFailure(QStringLiteral("start: exec failed: %1").arg(program), errno);
    quitWithStartFailure();
}
