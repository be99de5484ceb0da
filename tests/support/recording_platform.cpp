/*
 * Answers the platform operations from one in-memory recorder instead of a desktop. A test calls
 * reset(), sets values and queued answers in recorder(), then hands the code under test to
 * runRoad(); the operations called there read those values and note what was asked. Where the
 * process would be replaced or ended, an exception is thrown instead, and runRoad() turns it into
 * a RoadEnd. Delayed tasks stay queued until runDelayedTasks() is called.
 */
#include "tests/support/recording_platform.h"

#include <QDateTime>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace recording {
namespace {

// One object serves the whole test process, so what a test sets or records is still there for the
// next one until reset() runs.
Recorder& current()
{
    static Recorder instance;
    return instance;
}

// The descriptor named by the last argument of the form /args-from:fd:N, or -1.
int argumentDescriptor(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("/args-from:fd:"))) {
            bool ok = false;
            // 14 is the length of the prefix, so /args-from:fd:7 gives 7. Text that is not a
            // number leaves ok false and the search goes on.
            const int descriptor = argument.mid(14).toInt(&ok);
            if (ok)
                return descriptor;
        }
    }
    return -1;
}

// Reads what the pipe holds without waiting: a write end still open shows as no end of file.
QByteArray readAvailable(int descriptor, bool& endOfFile)
{
    QByteArray bytes;
    char buffer[4096];
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    endOfFile = false;
    // Once the pipe is drained, an open write end makes read() fail at once, so the loop ends with
    // endOfFile still false; without O_NONBLOCK it would hang here.
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0)
            endOfFile = true;
        if (count <= 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

QMap<QString, QString> environmentFrom(const QByteArrayList& entries)
{
    QMap<QString, QString> variables;
    for (const QByteArray& entry : entries) {
        const QString text = QString::fromLocal8Bit(entry);
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // An entry with no '=' or no name before it is left out. The first '=' divides, so A=b=c
        // gives A the value b=c; a repeated name keeps its last value.
        if (equals > 0)
            variables.insert(text.left(equals), text.mid(equals + 1));
    }
    return variables;
}

}  // namespace

Recorder& recorder()
{
    return current();
}

void reset()
{
    current() = Recorder{};
}

void runDelayedTasks()
{
    // The list is taken out first because a task may queue another, which then waits for the next
    // call instead of disturbing this loop. The recorded delays are not waited for.
    auto tasks = std::move(current().delayedTasks);
    current().delayedTasks.clear();
    for (auto& task : tasks)
        task.second();
}

RoadEnd runRoad(const std::function<void()>& body)
{
    // Throwing unwinds the road, so its destructors run, unlike in a real exec. Exceptions of
    // other types pass through to the test.
    try {
        body();
    } catch (const ProcessEnded& ended) {
        return {RoadEnd::Kind::Exited, ended.status};
    } catch (const ProcessReplaced&) {
        return {RoadEnd::Kind::Replaced, 0};
    }
    return {RoadEnd::Kind::Returned, 0};
}

}  // namespace recording

namespace platform {

using recording::current;
using recording::Recorder;

void ensureApplication()
{
    current().applicationCreated = true;
}

int runApplication(ApplicationEvents& events, int, char**)
{
    ensureApplication();
    // Called directly, with no event loop: an ending thrown inside goes on to runRoad() and the 0
    // below is not returned.
    events.launchFinished();
    return 0;
}

void bringToFront()
{
    current().activated = true;
}

void prepareToShowWindows()
{
    current().regularActivationPolicy = true;
}

AlertAnswer runAlert(const QString& messageText, const QString& informativeText, const QStringList& buttons)
{
    recording::Recorder& r = current();
    r.alerts.push_back({messageText, informativeText, buttons, r.activated});
    // Cleared once noted, so the next alert counts as activated only after another bringToFront().
    r.activated = false;
    if (r.alertAnswers.empty())
        return {0};
    const AlertAnswer answer = r.alertAnswers.front();
    r.alertAnswers.pop_front();
    return answer;
}

ConnectAnswer askToConnect(const ConnectQuestion& question)
{
    recording::Recorder& r = current();
    r.connectQuestions.push_back(question);
    r.activated = false;
    if (r.connectAnswers.empty())
        return {};
    ConnectAnswer answer = r.connectAnswers.front();
    r.connectAnswers.pop_front();
    return answer;
}

void openUrl(const QString& url)
{
    current().openedUrls.push_back(url);
}

bool raiseWindowsOfProcess(qint64 id)
{
    current().raisedProcesses.push_back(id);
    return true;
}

ScreenSize mainScreenSize()
{
    return current().screen;
}

void runOnMainAfter(int milliseconds, std::function<void()> task)
{
    current().delayedTasks.emplace_back(milliseconds, std::move(task));
}

void silenceDiagnostics()
{
}

std::optional<QJsonValue> infoDictionaryValue(const QString& key)
{
    const recording::Recorder& r = current();
    // A missing dictionary and a missing key look alike to the caller; a key holding JSON null
    // still gives a value.
    if (!r.infoDictionaryPresent || !r.infoDictionary.contains(key))
        return std::nullopt;
    return r.infoDictionary.value(key);
}

QString executablePath()
{
    return current().executablePath;
}

QString bundledLibrariesFolder()
{
    return current().bundledLibrariesFolder;
}

std::optional<QString> downloadsDirectory()
{
    return current().downloads;
}

QString applicationSupportFolder()
{
    // Under the home the test made, wherever the platform would put it there.
    return current().applicationSupportFolder.value_or(homeDirectory() + QStringLiteral("/support folder"));
}

double currentTime()
{
    if (current().now)
        return *current().now;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double suspendedTime()
{
    return current().suspended;
}

void execute(const QString& program, const QStringList& arguments, const QByteArrayList& environment)
{
    recording::Recorder& r = current();
    recording::Execution execution{program, arguments, {}, false, recording::environmentFrom(environment), environment};
    const int descriptor = recording::argumentDescriptor(arguments);
    if (descriptor >= 0) {
        // Drained and closed before the execution is stored, so the bytes are on record whether
        // the exec then succeeds or returns.
        execution.pipeBytes = recording::readAvailable(descriptor, execution.pipeEndOfFile);
        ::close(descriptor);
    }
    r.executions.push_back(execution);
    if (r.executeSucceeds)
        throw recording::ProcessReplaced{};
    // As execve does for a client that is not there.
    errno = ENOENT;
}

void exitProcess(int status)
{
    current().exitStatus = status;
    throw recording::ProcessEnded{status};
}

}  // namespace platform
