#include "launch/client_environment.h"

#include "launch/client_settings.h"
#include "platform/platform.h"

#include <QFile>

#include <cstdio>

namespace {

// A proxy would carry the RDP traffic the long way round, and the client honours these.
constexpr const char* proxyVariables[] = {"http_proxy", "https_proxy", "HTTP_PROXY",
                                          "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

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

QString applicationSupportFolder()
{
    return platform::homeDirectory() + QStringLiteral("/Library/Application Support/Quenlark");
}

void prepareClientEnvironment()
{
    for (const char* name : proxyVariables)
        platform::removeEnvironmentValue(name);

    const QString supportFolder = applicationSupportFolder();
    platform::createFolder(supportFolder);
    // The client reads <XDG_CONFIG_HOME>/freerdp/sdl-freerdp.json, which the launcher owns.
    platform::setEnvironmentValue("XDG_CONFIG_HOME", QFile::encodeName(supportFolder));
    const QString configurationFolder = supportFolder + QStringLiteral("/freerdp");
    platform::createFolder(configurationFolder);
    mergeSettingsFile(configurationFolder + QStringLiteral("/sdl-freerdp.json"));

    // Without its provider modules the client's NLA cannot work.
    platform::setEnvironmentValue(
        "OPENSSL_MODULES", QFile::encodeName(platform::privateFrameworksPath() + QStringLiteral("/ossl-modules")));
    // The client runs this program with --exited <code> when it ends, which reads the start time.
    platform::setEnvironmentValue("QUENLARK_EXIT_HOOK", QFile::encodeName(platform::executablePath()));
    platform::setEnvironmentValue("QUENLARK_START", startTimeText(platform::currentTime()));
}
