// The exit report road: the client ended and ran the launcher as `--exited <code>`. The code, how long the
// session lasted and whether the machine slept meanwhile choose a notice (session_end_notice) or none: a
// normal end leaves at once and silently; any other end shows its one notice.
#include "report/report.h"

#include "contract/contract.h"
#include "notice/notice.h"
#include "platform/platform.h"
#include "report/session_end_notice.h"

void reportSessionEnd(const char* codeText)
{
    const bool longSession =
        isLongSession(platform::environmentValue(contract::startTimeVariable), platform::currentTime());
    const MachineSlept slept =
        machineSlept(platform::environmentValue(contract::startSuspendedVariable), platform::suspendedTime());
    const int code = exitCodeFromText(codeText);
    const std::optional<QString> notice = sessionEndNotice(code, longSession, slept);
    platform::traceStep(QStringLiteral("exit report: code %1, %2 session%3, %4")
                            .arg(code)
                            .arg(longSession ? QStringLiteral("long") : QStringLiteral("short"))
                            .arg(slept == MachineSlept::Yes ? QStringLiteral(", the machine slept") : QString())
                            .arg(notice ? QStringLiteral("a notice") : QStringLiteral("silent")));
    // A normal end must leave without touching the display: the application object comes only with a notice.
    if (!notice)
        return;
    platform::ensureApplication();
    platform::prepareToShowWindows();
    alertAndQuit(*notice);
}
