#include "launch/launch.h"

#include "platform/platform.h"

namespace {

// Where FreeRDP keeps certificates a user accepted once, under XDG_CONFIG_HOME, which is the launcher's
// folder: 2.11's known hosts file, and 3.x's certificate per host and port with the older folder it reads.
constexpr const char* storeNames[] = {"known_hosts2", "server", "certs"};

}  // namespace

QStringList removeClientCertificateStores()
{
    const QString configurationFolder = platform::applicationSupportFolder() + QStringLiteral("/freerdp");
    // Through a link, the stores would be the user's own FreeRDP certificates: they are never removed
    // there, and the client would still read them.
    const bool ownFolder = platform::entryKind(configurationFolder) == platform::EntryKind::Folder;
    QStringList stayed;
    for (const char* name : storeNames) {
        const QString store = configurationFolder + QLatin1Char('/') + QLatin1String(name);
        const bool gone =
            ownFolder ? platform::removePath(store) : platform::entryKind(store) == platform::EntryKind::Missing;
        if (!gone)
            stayed.append(store);
    }
    return stayed;
}
