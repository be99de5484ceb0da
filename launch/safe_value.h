#pragma once
// The one test every host and user name passes before it becomes part of a client argument.

#include <QString>

// True for 1 to 199 UTF-16 code units, each a letter, a digit or one of . - _ : @ and backslash.
bool safeValue(const QString& text);
