#pragma once
// Warns when the route to the remote computer leaves through a tunnel interface.

#include <QString>

// Returns when no tunnel was found or the user chose to connect anyway; otherwise exits with status 0.
void checkTunnelRoute(const QString& host);
