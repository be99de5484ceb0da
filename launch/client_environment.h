#pragma once
// What the client inherits besides its arguments: environment variables and its settings file.

#include <QString>

// <home>/Library/Application Support/Quenlark, which holds last.rdp and the client's configuration.
QString applicationSupportFolder();

// Removes the proxy variables, points the client at its configuration and modules, merges its
// settings file and sets the exit hook and start time.
void prepareClientEnvironment();
