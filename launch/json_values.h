#pragma once
// What a JSON text says, apart from how it is written: to tell whether a rewrite keeps every value.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// A form of a strict JSON text (RFC 8259, a leading byte order mark allowed) in which two texts are
// equal exactly when they hold the same values: members in any order, numbers as exact decimals
// (1.0, 1E0 and 1 alike; 0 and -0 alike), strings as their UTF-16 code units, however escaped. None for
// a text that is not strict JSON, or one whose exponent or nesting is beyond any reader.
[[nodiscard]] std::optional<QByteArray> jsonValuesOf(QByteArrayView text);
