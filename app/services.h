#pragma once
// The two helpers every subsystem uses: the standard notice and the bundle configuration lookup.

#include <QString>

#include <optional>

// Shows the notice titled "远程电脑" with text as plain text and one default button, then exits with status 1.
[[noreturn]] void alertAndQuit(const QString& text);

// The bundle configuration value of key when it is a string; none when absent or of another type.
std::optional<QString> plistValue(const QString& key);
