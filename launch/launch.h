#pragma once
// Starting the RDP client: fixed options, environment, settings file, hand-off; shared by both roads.

#include <QString>
#include <QStringList>

// The options every client start carries: window size, features, security, logging, transfer drive.
// With certificate fingerprints (lower case, colons between pairs) the client accepts only those
// certificates; without, any.
QStringList fixedArgs(const QStringList& certificateFingerprints = {});

// Removes the certificates the client has stored in the launcher's folder, which it would trust beside
// a pin; gives the stores that stayed (nothing is removed through a link).
[[nodiscard]] QStringList removeClientCertificateStores();

// Prepares the client's environment and settings file, hands it arguments through a pipe and
// replaces the process with it; shows the start-failure notice otherwise. Never returns.
[[noreturn]] void execWithArgs(const QStringList& arguments);
