#pragma once
// The recording platform: stands in for the desktop and process operations in road tests.
// Files, environment, pipes, HTTP and route lookups stay real (platform/common).

#include "platform/platform.h"

#include <QJsonObject>
#include <QMap>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace recording {

// Thrown where the product would end its process, so a test can catch the ending.
struct ProcessEnded {
    int status;
};

// Thrown where the product's execv would have succeeded.
struct ProcessReplaced {};

struct Alert {
    QString messageText;
    QString informativeText;
    QStringList buttons;
    bool activatedBefore = false;  // the application was brought to the front before it
};

struct Execution {
    QString program;
    QStringList arguments;
    QByteArray pipeBytes;                // what the descriptor named by /args-from:fd:N held
    bool pipeEndOfFile = false;          // the pipe ended there (its write end was closed)
    QMap<QString, QString> environment;  // the environment handed to the exec, by name
    QByteArrayList environmentEntries;   // the same, as the NAME=value entries given
};

struct Recorder {
    // Set by the test before the road runs.
    QJsonObject infoDictionary;         // the bundle's information dictionary
    bool infoDictionaryPresent = true;  // false: no Info.json at all
    platform::ScreenSize screen{1440, 900};
    std::optional<QString> downloads;                 // none: no Downloads folder
    std::optional<QString> applicationSupportFolder;  // none: "support folder" in $HOME
    QString executablePath = "/opt/quenlark/lib/quenlark/quenlark";
    QString bundledLibrariesFolder = "/opt/quenlark/lib/quenlark/Frameworks";
    std::optional<double> now;  // none: the real clock
    double suspended = 0;       // the seconds slept since boot
    std::deque<platform::AlertAnswer>
        alertAnswers;             // answers given to alerts in order; the first button once they run out
    bool executeSucceeds = true;  // false: execv "returns"
    std::deque<platform::ConnectAnswer> connectAnswers;  // answers to connect questions; decline once they run out

    // Recorded while the road runs.
    std::vector<Alert> alerts;
    std::vector<platform::ConnectQuestion> connectQuestions;
    std::vector<QString> openedUrls;
    std::vector<qint64> raisedProcesses;  // whose windows were brought forward
    std::vector<Execution> executions;
    std::vector<std::pair<int, std::function<void()>>> delayedTasks;
    bool applicationCreated = false;
    bool activated = false;
    bool regularActivationPolicy = false;
    std::optional<int> exitStatus;
};

// The recorder in use; reset() puts back the defaults above and clears what was recorded.
Recorder& recorder();
void reset();

// Runs the delayed tasks that are due, in order, as the main queue would.
void runDelayedTasks();

// How a road ended: it returned, the process exited with status, or the client replaced the process
// (then recorder().executions holds the exec).
struct RoadEnd {
    enum class Kind { Returned, Exited, Replaced };
    Kind kind = Kind::Returned;
    int status = 0;
};
RoadEnd runRoad(const std::function<void()>& body);

}  // namespace recording
