#include "launch/client_environment.h"

#include "contract/contract.h"
#include "launch/client_settings.h"
#include "platform/platform.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace {

// A proxy would carry the RDP traffic the long way round, and the client honours these.
constexpr const char* proxyVariables[] = {"http_proxy",  "https_proxy", "HTTP_PROXY",
                                          "HTTPS_PROXY", "all_proxy",   "ALL_PROXY"};

// Far larger than any settings file the client writes: a longer one is not read.
constexpr qsizetype longestSettingsFile = 1024 * 1024;

// Anyone may have put anything at the settings path, and the user may have written the file by hand:
// it is read without following it into a FIFO or device, never written through a symlink, and whatever
// stood there before a rewrite stays beside it as sdl-freerdp.json.old, so nothing the user wrote is lost.
void mergeSettingsFile(const QString& path)
{
    const platform::EntryKind kind = platform::entryKind(path);
    // A folder there can be neither read nor replaced, and is no file to move aside.
    if (kind == platform::EntryKind::Folder) {
        platform::traceStep(QStringLiteral("settings file: a folder stands there, left alone"));
        return;
    }
    // A symlink to a file is read through, so that settings kept elsewhere carry their members over; a
    // rewrite moves the link itself aside, so the file it names is never written. FIFOs and devices are
    // not read.
    const platform::Result<QByteArray> read = platform::readRegularFile(path, longestSettingsFile);
    const std::optional<QByteArray> current = read ? std::optional(*read) : std::nullopt;
    const std::optional<QByteArray> merged = mergedClientSettings(current);
    // Writing only changed bytes keeps a file already in this form untouched, modification time included.
    if (!merged) {
        platform::traceStep(QStringLiteral("settings file: kept"));
        return;
    }
    if (kind != platform::EntryKind::Missing) {
        if (!platform::renameEntry(path, path + QStringLiteral(".old"))) {
            platform::traceFailure(QStringLiteral("settings file: not moved aside, left alone"), errno);
            return;
        }
        platform::traceStep(QStringLiteral("settings file: the old one moved aside to sdl-freerdp.json.old"));
    }
    // A settings file that cannot be written does not stop the start.
    if (platform::writePrivateFileAtomically(path, *merged))
        platform::traceStep(kind == platform::EntryKind::Missing ? QStringLiteral("settings file: written")
                                                                 : QStringLiteral("settings file: rewritten"));
    else
        platform::traceFailure(QStringLiteral("settings file: not written"), errno);
}

QByteArray secondsText(const char* format, double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, format, seconds);
    return QByteArray(text);
}

}  // namespace

QByteArrayList clientEnvironment(const QByteArrayList& inherited, const ClientVariables& variables)
{
    const std::pair<const char*, QByteArray> set[] = {
        {"XDG_CONFIG_HOME", variables.configurationHome},
        {"OPENSSL_MODULES", variables.opensslModules},
        {contract::exitHookVariable, variables.exitHook},
        {contract::startTimeVariable, variables.startTime},
        {contract::startSuspendedVariable, variables.startSuspended},
        {contract::userConfigurationVariable, variables.userConfigurationHome}};
    const auto isReplaced = [&set](const QByteArray& entry) {
        const qsizetype equals = entry.indexOf('=');
        const QByteArray name = equals < 0 ? entry : entry.first(equals);
        for (const char* proxy : proxyVariables) {
            if (name == proxy)
                return true;
        }
        for (const auto& [setName, value] : set) {
            if (name == setName)
                return true;
        }
        return false;
    };
    QByteArrayList environment;
    for (const QByteArray& entry : inherited) {
        if (!isReplaced(entry))
            environment.append(entry);
    }
    for (const auto& [name, value] : set)
        environment.append(QByteArray(name) + '=' + value);
    return environment;
}

QByteArrayList prepareClientEnvironment()
{
    const QString supportFolder = platform::applicationSupportFolder();
    platform::createFolder(supportFolder);
    const QString configurationFolder = supportFolder + QStringLiteral("/freerdp");
    platform::createFolder(configurationFolder);
    mergeSettingsFile(configurationFolder + QStringLiteral("/sdl-freerdp.json"));

    return clientEnvironment(
        platform::environmentEntries(),
        // The client reads <XDG_CONFIG_HOME>/freerdp/sdl-freerdp.json, which the launcher owns; without
        // its provider modules its NLA cannot work; it runs this program with --exited <code> when it
        // ends, which reads the start time and the time slept so far (a session that a sleep ended is no
        // network fault) and, through the adapter, gets the user's own configuration folder back.
        {QFile::encodeName(supportFolder),
         QFile::encodeName(platform::bundledLibrariesFolder() + QStringLiteral("/ossl-modules")),
         QFile::encodeName(platform::executablePath()), secondsText("%.0f", platform::currentTime()),
         secondsText("%.3f", platform::suspendedTime()),
         platform::environmentValue("XDG_CONFIG_HOME").value_or(QByteArray())});
}
