#include "launch/launch.h"

#include "platform/platform.h"

namespace {

// Where FreeRDP keeps certificates a user accepted once, under XDG_CONFIG_HOME, which is the launcher's
// folder: 2.11's known hosts file, and 3.x's certificate per host and port with the older folder it reads.
constexpr const char* storeNames[] = {"known_hosts2", "server", "certs"};

}  // namespace

void removeClientCertificateStores()
{
    const QString configurationFolder = platform::applicationSupportFolder() + QStringLiteral("/freerdp/");
    for (const char* name : storeNames)
        platform::removePath(configurationFolder + QLatin1String(name));
}
