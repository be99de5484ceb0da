#pragma once
// The one test every host and user name passes before it becomes part of a client argument.

#include <QString>

// True for 1 to 199 UTF-16 code units, each a letter, a digit or one of . - _ : @ and backslash.
bool safeValue(const QString& text);

// The longest text safeValue takes, in UTF-16 code units.
inline constexpr qsizetype longestSafeValue = 199;

// True when every character is one safeValue takes, whatever the length.
bool safeCharacters(const QString& text);

// False for a host the clients would read as an IPv4 address other than the one it shows (leading zeros are
// octal, so 127.0.0.010 is 127.0.0.8; 127.1 and 2130706433 are 127.0.0.1), and for one of digits and dots
// alone that is no address at all; true for canonical dotted decimal and for names.
bool hostReadsAsWritten(const QString& host);
