#pragma once
// The bundle's configuration strings (QuenlarkWeb, QuenlarkAPI), read by the roads that need an address.

#include <QString>

#include <optional>

// The bundle configuration value of key when it is a string; none when absent or of another type.
[[nodiscard]] std::optional<QString> plistValue(const QString& key);
