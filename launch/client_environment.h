#pragma once
// What the client inherits besides its arguments: environment variables and its settings file.

#include <QByteArrayList>
#include <QString>

// The variables the launcher sets for the client, as raw values.
struct ClientVariables {
    QByteArray configurationHome;      // XDG_CONFIG_HOME
    QByteArray opensslModules;         // OPENSSL_MODULES
    QByteArray exitHook;               // QUENLARK_EXIT_HOOK
    QByteArray startTime;              // QUENLARK_START
    QByteArray startSuspended;         // QUENLARK_START_SUSPENDED: the seconds slept since boot, at the start
    QByteArray userConfigurationHome;  // QUENLARK_XDG_CONFIG_HOME: the user's XDG_CONFIG_HOME, empty for none
};

// The inherited NAME=value entries without the six proxy variables and the six the launcher sets, in
// order, followed by those six.
[[nodiscard]] QByteArrayList clientEnvironment(const QByteArrayList& inherited, const ClientVariables& variables);

// Points the client at its configuration and modules, merges its settings file, and gives the
// environment the client starts with: this process's own less the proxies, with the exit hook and start time.
[[nodiscard]] QByteArrayList prepareClientEnvironment();
