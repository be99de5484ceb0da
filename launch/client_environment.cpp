#include "launch/client_environment.h"

#include "launch/client_settings.h"
#include "platform/platform.h"

#include <QFile>

#include <cstdio>

namespace {

// A proxy would carry the RDP traffic the long way round, and the client honours these.
constexpr const char* proxyVariables[] = {"http_proxy",  "https_proxy", "HTTP_PROXY",
                                          "HTTPS_PROXY", "all_proxy",   "ALL_PROXY"};

void mergeSettingsFile(const QString& path)
{
    const std::optional<QByteArray> merged = mergedClientSettings(platform::readFile(path));
    // Writing only changed bytes keeps a file already in this form untouched, modification time included.
    if (merged)
        platform::writeFileAtomically(path, *merged);
}

QByteArray startTimeText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return QByteArray(text);
}

}  // namespace

QByteArrayList clientEnvironment(const QByteArrayList& inherited, const ClientVariables& variables)
{
    const std::pair<const char*, QByteArray> set[] = {{"XDG_CONFIG_HOME", variables.configurationHome},
                                                      {"OPENSSL_MODULES", variables.opensslModules},
                                                      {"QUENLARK_EXIT_HOOK", variables.exitHook},
                                                      {"QUENLARK_START", variables.startTime}};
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
        // ends, which reads the start time.
        {QFile::encodeName(supportFolder),
         QFile::encodeName(platform::privateFrameworksPath() + QStringLiteral("/ossl-modules")),
         QFile::encodeName(platform::executablePath()), startTimeText(platform::currentTime())});
}
