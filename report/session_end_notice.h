#pragma once
// The pure core of the exit report: from the client's exit status to the notice, or silence.

#include <QByteArray>
#include <QString>

#include <optional>

// The code as atoi reads it (leading white space, optional sign, digits; 0 otherwise); numbers beyond
// the 32-bit range saturate at its ends instead of wrapping.
int exitCodeFromText(const char* text);

// True when the session started (QUENLARK_START, read as atof reads it) more than 30 s before now.
bool isLongSession(const std::optional<QByteArray>& startText, double now);

// Whether the machine slept while the session ran.
enum class MachineSlept { No, Yes };

// Yes when the machine's suspended time (QUENLARK_START_SUSPENDED at the start, nowSuspended now) grew by more
// than a second; No when the start's value is missing or not a number.
MachineSlept machineSlept(const std::optional<QByteArray>& startSuspendedText, double nowSuspended);

// The notice for a client exit status; none for a normal end. A connection lost across a sleep is told as such.
std::optional<QString> sessionEndNotice(int code, bool longSession, MachineSlept slept = MachineSlept::No);
