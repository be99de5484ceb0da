#pragma once
// The client's settings file sdl-freerdp.json: the two members the launcher owns, merged into
// whatever the file already holds.

#include <QByteArray>

#include <optional>

// The bytes the settings file must hold given the bytes read from it (none: no file or unreadable),
// or none when the file already holds exactly them. What it gives, merged again, gives none.
std::optional<QByteArray> mergedClientSettings(const std::optional<QByteArray>& current);
