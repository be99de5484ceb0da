#include "launch/client_start.h"

#include "launch/client_environment.h"
#include "launch/launch.h"
#include "notice/notice.h"
#include "platform/platform.h"

#include <QFileInfo>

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
    const std::optional<platform::Pipe> pipe = platform::createPipe(maximumHandOffBytes);
    if (!pipe)
        quitWithStartFailure();
    const QByteArray text = handOffText(arguments);
    if (text.size() > maximumHandOffBytes)
        quitWithStartFailure();
    if (platform::writeOnce(pipe->writeEnd, text) != text.size())
        quitWithStartFailure();
    // The client reads to end of file, which needs every write end closed.
    platform::closeDescriptor(pipe->writeEnd);

    const QString program = clientPath();
    platform::execute(program, {program, QStringLiteral("/args-from:fd:%1").arg(pipe->readEnd)}, environment);
    quitWithStartFailure();
}
