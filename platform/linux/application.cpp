#include "platform/linux/desktop_session.h"
#include "platform/linux/notice_program.h"
#include "platform/linux/open_items.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Qt keeps references to argc and argv for the application's lifetime. Only the program name is
// passed: nothing from a link may reach Qt's own command-line options.
int applicationArgumentCount = 1;
char applicationProgramName[] = "quenlark";
char* applicationArguments[] = {applicationProgramName, nullptr};

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}

}  // namespace

void silenceDiagnostics()
{
    qInstallMessageHandler(dropMessage);
}

void ensureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    silenceDiagnostics();
    // The launcher itself opens no window: the event machinery is all its roads need, and the notice
    // program brings the toolkit only when something must be shown. It lives until the process ends.
    new QCoreApplication(applicationArgumentCount, applicationArguments);
}

int runApplication(ApplicationEvents& events, int argc, char** argv)
{
    const std::vector<OpenItem> items = openItemsFromArguments(argc, argv);
    // An opened file always ends in a window: the question, or the notice that it cannot be used.
    if (!items.empty() && items.front().kind == OpenItem::Kind::File)
        startNoticeProgramAhead();
    ensureApplication();
    QTimer::singleShot(0, QCoreApplication::instance(), [&events] { events.launchFinished(); });
    if (!items.empty())
        QTimer::singleShot(0, QCoreApplication::instance(), [&events, items] { events.openUrls(items); });
    return QCoreApplication::exec();
}

void prepareToShowWindows()
{
    // Every X11 or Wayland client is an ordinary application already.
    ensureApplication();
}

void openUrl(const QString& url)
{
    // The desktop's own opener, started directly (no shell) and left running: a browser it starts may
    // live far longer than the launcher. It prints nothing where the launcher would.
    if (!desktopSessionAvailable())
        return;
    const QByteArray address = QUrl(url).toString(QUrl::FullyEncoded).toUtf8();
    char opener[] = "xdg-open";
    char* arguments[] = {opener, const_cast<char*>(address.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null",
                                         descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t child = 0;
    posix_spawnp(&child, opener, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
}

void runOnMainAfter(int milliseconds, std::function<void()> task)
{
    ensureApplication();
    QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(task));
}

}  // namespace platform
