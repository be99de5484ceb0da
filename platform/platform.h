#pragma once
// Every desktop and process operation the launcher's roads use. The launcher links the Linux
// implementation (platform/common + platform/linux), which shows its windows through the bundle's notice
// program (platform/qt, where runAlert and askToConnect run in process); road tests link a recording
// one in its place. A desktop whose alerts need no toolkit of their own can show them in process.

#include "platform/common/result.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

// ---- Application object, events, notices -------------------------------------------------

// One item of an open request: a file (its decoded file-system path) or anything else (the text as given).
struct OpenItem {
    enum class Kind { File, Link };
    Kind kind = Kind::Link;
    QString value;
};

// Receives the application's events on the main thread.
class ApplicationEvents {
public:
    virtual ~ApplicationEvents() = default;
    // The platform has started and will deliver open events now (macOS: applicationDidFinishLaunching:).
    virtual void launchFinished() = 0;
    // The desktop asks to open links or files (macOS: application:openURLs:).
    virtual void openUrls(const std::vector<OpenItem>& items) = 0;
};

// How an alert was closed: the index of the pressed button in the order given (the one default
// button of an alert without buttons is index 0), or none when no button closed it (no display).
struct AlertAnswer {
    std::optional<int> button;
    bool operator==(const AlertAnswer&) const = default;
};

// Creates the one application object if it does not exist yet; alerts and the screen need it.
void ensureApplication();
// Runs the event loop: launch finished once, then one open event when the command line names any items.
[[nodiscard]] int runApplication(ApplicationEvents& events, int argc, char** argv);
// Makes the next alert frontmost: on X11 and Wayland it is raised, activated and kept above other windows
// (macOS: [NSApp activateIgnoringOtherApps:YES]).
void bringToFront();
// Makes this process one that may show windows; the exit report calls it before its notice. Every X11 or
// Wayland client may already, so on Linux it only creates the application object (macOS:
// [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular]).
void prepareToShowWindows();
// Modal alert with messageText as title and heading, informativeText as plain text and the buttons in
// order; no buttons gives one default button.
[[nodiscard]] AlertAnswer runAlert(const QString& messageText, const QString& informativeText,
                                   const QStringList& buttons);
// A question that Escape declines. With a user name or password field, the connect button stays disabled
// while a field is empty and is the default once all are filled; without fields declining is the default.
struct ConnectQuestion {
    QString messageText;
    QString informativeText;
    QString connectButton;
    QString declineButton;
    std::optional<QString> passwordLabel;  // none: no password field
    std::optional<QString> userNameLabel;  // none: no user name field; shown above the password field
};
struct ConnectAnswer {
    // NotShown: no window could be shown, or its program ended without an answer; no one declined.
    enum class Choice { Connect, Decline, NotShown };
    Choice choice = Choice::Decline;
    QString password;  // what was typed; empty without a field
    QString userName;  // likewise
};
// Modal question with optional user name and password fields; closing it in any other way declines.
[[nodiscard]] ConnectAnswer askToConnect(const ConnectQuestion& question);
// The window program's reconnecting sign, shown while the session's client reconnects: a small window above
// the session that never takes the keyboard from it, not modal, saying the network broke and which attempt runs
// (each line "attempt N" read from input), with a 「断开」 button that writes "disconnect\n" to output. Returns
// when input ends.
void runReconnectingSign(int input, int output);
// Hands the address to the desktop's default handler for its scheme; the outcome is not reported.
void openUrl(const QString& url);

struct ScreenSize {
    double width = 0;
    double height = 0;
    // The device pixels a client's window counts per device-independent pixel: the screen's scale where
    // windows are measured in device pixels (X11), 1 where the window system scales them itself (Wayland).
    double pixelsPerPoint = 1;
};
// Main screen size (the fixed options use its proportions) and scale; width 0 when there is no screen.
[[nodiscard]] ScreenSize mainScreenSize();
// Runs task once on the main thread after the delay.
void runOnMainAfter(int milliseconds, std::function<void()> task);
// Drops the toolkit's diagnostics: the launcher prints nothing.
void silenceDiagnostics();

// ---- Bundle, user folders, time ----------------------------------------------------------

// Value of key in the bundle's information dictionary (Info.json beside the executable, any JSON type), or none.
[[nodiscard]] std::optional<QJsonValue> infoDictionaryValue(const QString& key);
// Absolute path of the launcher's own executable, symlinks resolved, as it was when the process
// started (on macOS: _NSGetExecutablePath, or the main bundle's executableURL).
[[nodiscard]] QString executablePath();
// Resolves executablePath now, while the file this process runs still has that name: a package upgrade
// may rename a new launcher over it while a question waits, and the exit hook must then name the new
// one, not the old one's "… (deleted)".
void resolveExecutablePath();
// The bundle's folder of libraries beside the executable (Frameworks/): on Linux it holds only the
// ossl-modules link (macOS: the main bundle's privateFrameworksPath).
[[nodiscard]] QString bundledLibrariesFolder();
// The user's home folder: HOME when it is absolute, else the passwd entry.
[[nodiscard]] QString homeDirectory();
// The user's Downloads folder as the XDG user dirs name it, or none.
[[nodiscard]] std::optional<QString> downloadsDirectory();
// The launcher's own folder for last.rdp, the clients' copies and configuration, not created here: on Linux
// <XDG data home>/quenlark ($XDG_DATA_HOME when absolute, else ~/.local/share); on macOS
// ~/Library/Application Support/Quenlark.
[[nodiscard]] QString applicationSupportFolder();
// Seconds since 1970-01-01 UTC, with fraction.
[[nodiscard]] double currentTime();
// Seconds the machine has spent suspended since it booted, with fraction: it grows only while the machine
// sleeps (Linux: CLOCK_BOOTTIME less CLOCK_MONOTONIC; macOS: mach_continuous_time less mach_absolute_time).
[[nodiscard]] double suspendedTime();

// ---- Files -------------------------------------------------------------------------------

// createFolder reports success, but no road looks at it: a support folder that cannot be created
// does not stop a start, so it carries no [[nodiscard]].
enum class PathKind { Missing, Folder, Other };
// What path names now, symlinks followed.
[[nodiscard]] PathKind pathKind(const QString& path);
// What stands at path itself, a symlink not followed: a symlink, FIFO, device or socket is Other.
enum class EntryKind { Missing, RegularFile, Folder, Other };
[[nodiscard]] EntryKind entryKind(const QString& path);
// Creates the folder with intermediate folders; true when the creation succeeded.
bool createFolder(const QString& path);
// Gives the entry at path the name newPath, replacing a file or symlink there (the link itself, never
// what it points to); true when it was renamed.
[[nodiscard]] bool renameEntry(const QString& path, const QString& newPath);
// The bytes of a regular file (or a symlink to one) of at most limit bytes; a failure for a FIFO, device
// or folder (without waiting on it: "not a regular file"), a longer file ("larger than N bytes"), or one that
// cannot be read (the system's reason).
[[nodiscard]] Result<QByteArray> readRegularFile(const QString& path, qsizetype limit);
// Writes through a temporary file moved over the target, readable and writable by the user alone. A
// symlink at path is replaced, never written through.
[[nodiscard]] bool writePrivateFileAtomically(const QString& path, const QByteArray& bytes);
// Removes a file, a symlink (never what it names) or a folder with everything in it; true when nothing
// stands at path afterwards.
bool removePath(const QString& path);
// Removes path only when it is a regular file itself (a symlink, folder or anything else stays); true when
// one was removed.
bool removeRegularFile(const QString& path);
// Names of the entries of folder, "." and ".." left out; empty when it cannot be listed.
[[nodiscard]] QStringList entryNames(const QString& folder);
// The user's runtime folder ($XDG_RUNTIME_DIR when absolute), which lives as long as the user's login; or none.
[[nodiscard]] std::optional<QString> runtimeFolder();
enum class NewFile { Created, AlreadyThere, Failed };
// Creates an empty file at path, the user's alone, in one step no other process can come between:
// AlreadyThere when anything stands at path (a symlink included, never followed).
[[nodiscard]] NewFile createNewFile(const QString& path);
// Takes an exclusive lock on the file at path (created empty, the user's alone, when missing), waiting up to
// waitMilliseconds for another process's to go: the lock holds until the descriptor returned is closed, or the
// process ends or execs (the descriptor is close-on-exec). -1 when there is none by then.
[[nodiscard]] int lockFileExclusively(const QString& path, int waitMilliseconds);
// When the entry at path itself (a symlink not followed) was last modified, in seconds since 1970; none when
// nothing stands there.
[[nodiscard]] std::optional<double> entryModificationTime(const QString& path);

// ---- Environment -------------------------------------------------------------------------

// The value of the variable in this process's environment, or none.
[[nodiscard]] std::optional<QByteArray> environmentValue(const char* name);
// This process's environment as NAME=value entries, in order. The client's environment is built from it
// as a list: changing the process's own would race with the toolkit's threads.
[[nodiscard]] QByteArrayList environmentEntries();

// ---- Network -----------------------------------------------------------------------------

struct HttpAnswer {
    std::optional<QByteArray> body;  // none when the exchange delivered no body
    bool failed = false;             // a network error, a time-out, or the overall limit
    int status = 0;                  // 0 unless the answer was an HTTP response
};
// Decides whether a redirect may take the request on to the given address.
using RedirectCheck = std::function<bool(const QUrl& hop)>;
// When an exchange gives up: after inactivity without progress, or after overall in all (a server
// that keeps dripping bytes never lets the first run out).
struct HttpLimits {
    int inactivityMilliseconds = 15000;
    int overallMilliseconds = 60000;
};
// POSTs body as application/json without proxy, cache or stored cookies, on a worker thread while
// the calling thread waits. Gives up at limits; a body over 16 MiB is given as an empty one. A
// redirect is followed only when hopAllowed accepts it and it does not lead from https to anything
// else; a refused one fails the exchange before the hop is contacted.
[[nodiscard]] HttpAnswer postJson(const QString& url, const QByteArray& body, const RedirectCheck& hopAllowed,
                                  const HttpLimits& limits = HttpLimits());

// A network interface as the kernel knows it: its name, and its link kind ("tun" for tun and tap,
// "wireguard", "veth", ...; empty when the kernel gives none, as for a plain ethernet device).
struct OutputInterface {
    QString name;
    QString kind;
    bool operator==(const OutputInterface&) const = default;
};
// Name and kind of the network interface the kernel would send traffic to host through, or none.
[[nodiscard]] std::optional<OutputInterface> outputInterfaceToward(const QString& host);

// ---- Process -----------------------------------------------------------------------------

struct Pipe {
    int readEnd = -1;   // inheritable
    int writeEnd = -1;  // close-on-exec, non-blocking: a write the pipe cannot hold fails instead of waiting
};
// A pipe that holds at least capacity bytes without a reader, or the reason there is none (also when the
// user's pipe allowance leaves it smaller, as past fs.pipe-user-pages-soft).
[[nodiscard]] Result<Pipe> createPipe(qsizetype capacity);
// One write call; the count written or -1 (also when the pipe is full).
[[nodiscard]] long writeOnce(int descriptor, const QByteArray& bytes);
void closeDescriptor(int descriptor);
// Replaces the process image with program, given arguments and exactly the environment entries
// (NAME=value); returns only on failure.
void execute(const QString& program, const QStringList& arguments, const QByteArrayList& environment);
[[noreturn]] void exitProcess(int status);
// Keeps this process's memory to itself: no core file, and no other process of the user's may read or
// trace it. The launcher comes to hold the password before the client replaces it.
void keepMemoryPrivate();
// This process's id. An exec keeps it, so the client that replaces the launcher runs under it.
[[nodiscard]] qint64 processId();
// Whether a process of that id exists now, this user's or another's.
[[nodiscard]] bool processExists(qint64 id);
// When the process of that id started, as the kernel counts it since boot (Linux: field 22 of /proc/<id>/stat),
// or none when there is no such process: with the id it names one process, which a reused id cannot fake.
[[nodiscard]] std::optional<QByteArray> processStartMark(qint64 id);
// Brings the windows of the process of that id forward on the user's desktop and activates the first; false
// when none could be found (on Wayland without X no program can raise another's window).
bool raiseWindowsOfProcess(qint64 id);

// ---- Trace on request --------------------------------------------------------------------

// Appends one line for a step of a road to the file QUENLARK_LOG names (an absolute path); without it, nothing.
// Support asks for it; a step never names a secret (no password, no token).
void traceStep(const QString& step);
// The same for a failure, with the text of error (an errno value).
void traceFailure(const QString& step, int error);

}  // namespace platform
