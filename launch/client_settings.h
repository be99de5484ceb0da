#pragma once
// The client's settings file sdl-freerdp.json: the two members the launcher owns, merged into
// whatever the file already holds.

#include <QByteArray>

#include <optional>

// The bytes the settings file must hold given the bytes read from it (none: no file or unreadable),
// or none when the file already holds exactly them.
std::optional<QByteArray> mergedClientSettings(const std::optional<QByteArray>& current);

// True when the merge carries every member of current over with the value it has (the launcher's own
// two aside), so the old bytes need not be kept: also for an empty file. False for a file that holds
// no JSON object, and for one the JSON reader would change in passing: numbers beyond a double's
// precision or range, lenient escapes, a name given twice, nesting deeper than it takes.
[[nodiscard]] bool mergeKeepsEveryValue(const QByteArray& current);
