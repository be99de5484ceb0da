#include "platform/linux/notice_program.h"

#include "contract/contract.h"
#include "platform/linux/desktop_session.h"
#include "platform/platform.h"
#include "platform/window_request/window_request.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform {
namespace {

bool activationRequested = false;

// The bundle's own window program, beside the launcher: it alone loads the GUI toolkit.
QByteArray noticeProgramPath()
{
    return QFile::encodeName(QFileInfo(executablePath()).absolutePath() + QStringLiteral("/quenlark-notice"));
}

// A started notice program: the launcher's end of the socket pair that is its standard input and output.
struct RunningProgram {
    pid_t process = -1;
    int socket = -1;
};

// Started before its window is asked for, when a road is sure to show one.
std::optional<RunningProgram> startedAhead;

std::optional<RunningProgram> startNoticeProgram()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        traceFailure(QStringLiteral("notice program: could not start: no socket pair"), errno);
        return std::nullopt;
    }
    const QByteArray program = noticeProgramPath();
    char* arguments[] = {const_cast<char*>(program.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    // The toolkit's own complaints must not reach the launcher's standard error.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        // posix_spawn gives its error as its result, not in errno.
        traceFailure(QStringLiteral("notice program: could not start %1").arg(QFile::decodeName(program)), spawned);
        return std::nullopt;
    }
    return RunningProgram{child, ends[0]};
}

// How a notice program that gave no answer ended, for the trace.
QString endWithoutAnswer(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("notice program: ended by signal %1 (%2) without an answer")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))));
    return QStringLiteral("notice program: ended with status %1 without an answer").arg(WEXITSTATUS(status));
}

// The last resort where no window could be shown or answered: the user learns of the notice on standard
// error at least, escaped like the trace, since its text may come from outside.
void tellOnStandardError(const QString& messageText, const QString& informativeText)
{
    const QByteArray message = messageText.toUtf8();
    const QByteArray informative = informativeText.toUtf8();
    const std::string line = "quenlark: no window could be shown: "
        + contract::printableText({message.constData(), static_cast<std::size_t>(message.size())}) + ": "
        + contract::printableText({informative.constData(), static_cast<std::size_t>(informative.size())}) + '\n';
    // Nothing is left to tell should standard error take no more.
    while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {}
}

// Shows the request in the notice program and waits until it is answered: one window at a time, and
// the launcher goes on only once the user has. The request and the answer (a typed password among
// them) travel over one socket pair that is the program's standard input and output, never its
// command line or environment. Empty bytes when the program could not run or said nothing; both are
// traced as what they are and told on standard error.
QByteArray answerOfNoticeProgram(const QByteArray& request, const QString& messageText, const QString& informativeText)
{
    std::optional<RunningProgram> running = std::exchange(startedAhead, std::nullopt);
    if (!running)
        running = startNoticeProgram();
    if (!running) {
        tellOnStandardError(messageText, informativeText);
        return {};
    }
    QByteArray answer;
    if (sendAll(running->socket, request) && ::shutdown(running->socket, SHUT_WR) == 0)
        answer = receiveToEnd(running->socket);
    int status = 0;
    while (::waitpid(running->process, &status, 0) < 0 && errno == EINTR) {}
    ::close(running->socket);
    if (answer.isEmpty()) {
        traceStep(endWithoutAnswer(status));
        tellOnStandardError(messageText, informativeText);
    }
    // The desktop's activation token is good for one window: once the notice's window took it, the client
    // must not be handed it. The HTTP exchange is over by any window, so no other thread reads the
    // environment now.
    if (activationTokenUsed(answer))
        ::unsetenv("XDG_ACTIVATION_TOKEN");
    return answer;
}

}  // namespace

void startNoticeProgramAhead()
{
    // The program loads the toolkit while the launcher reads what it will ask. Should the road end
    // without a window after all, the program finds its input closed (the socket is close-on-exec, so
    // also when the client replaces the launcher) and ends without showing anything.
    if (!startedAhead && desktopSessionAvailable())
        startedAhead = startNoticeProgram();
}

void bringToFront()
{
    ensureApplication();
    activationRequested = true;
}

AlertAnswer runAlert(const QString& messageText, const QString& informativeText, const QStringList& buttons)
{
    ensureApplication();
    // Without a display no one can answer.
    if (!desktopSessionAvailable())
        return {};
    WindowRequest request;
    request.kind = WindowRequest::Kind::Alert;
    request.messageText = messageText;
    request.informativeText = informativeText;
    request.buttons = buttons;
    request.activate = activationRequested;
    return decodeAlertAnswer(answerOfNoticeProgram(encodeWindowRequest(request), messageText, informativeText),
                             buttons.size());
}

ConnectAnswer askToConnect(const ConnectQuestion& question)
{
    ensureApplication();
    if (!desktopSessionAvailable())
        return {ConnectAnswer::Choice::NotShown, {}, {}};
    WindowRequest request;
    request.kind = WindowRequest::Kind::Question;
    request.question = question;
    return decodeConnectAnswer(
        answerOfNoticeProgram(encodeWindowRequest(request), question.messageText, question.informativeText));
}

}  // namespace platform
